#!/usr/bin/env bash
# Builds the sample setup (samples/demo) and runs it silently in a fresh prefix, then shows its
# exit code and its trace log. Set QOV_BUILD to use another build folder than ./build.
set -euo pipefail

root=$(cd "$(dirname "$0")" && pwd)
build=${QOV_BUILD:-$root/build}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target qovstub qovbuild qovlib

work=$(mktemp -d "${TMPDIR:-/tmp}/qovdemo.XXXXXX")
"$build/tools/qovbuild/qovbuild" \
  --stub "$build/wizard/startup/qovstub" \
  --qovlib "$build/actions/media/qovlib/qov.lib" \
  --resources "$root/samples/demo/resources" \
  --out "$work/dist/setup" \
  "$root/samples/demo/setup.qovs"

# The program lower-cases the /l= path; the prefix's path lookup ignores case, as Windows does.
status=0
QOV_PREFIX="$work/prefix" "$work/dist/setup" /s "/l=$work/trace.log" || status=$?

echo "setup:     $work/dist/setup"
echo "exit code: $status (the shell sees the low 8 bits; the trace log has the whole code)"
echo "trace log:"
iconv -f UTF-16LE -t UTF-8 "$(find "$work" -maxdepth 1 -iname trace.log)"
