#!/usr/bin/env bash
# Builds the sample setup (samples/demo) and runs it silently in a fresh prefix, then shows its
# exit code, the file it wrote and its trace log. Then it runs the same setup once more with its
# pages shown (offscreen when there is no display) and clicked through by an autopilot, which
# saves a picture of every page; the pictures are kept in demo-pages/ of the build folder, and
# the temporary folder of the run is removed at the end. Set QOV_BUILD to use another build
# folder than ./build.
set -euo pipefail

root=$(cd "$(dirname "$0")" && pwd)
build=${QOV_BUILD:-$root/build}
demo=$root/samples/demo

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target qovstub qovdemo qovbuild qovlib qovform

# The staged resources: resources/ as it is, and each wizard page of forms/ as its binary form
# file (converted from the text form) with its rules file.
work=$(mktemp -d "${TMPDIR:-/tmp}/qovdemo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$demo/resources" "$work/resources"
for form in "$demo"/forms/*.dfm.txt; do
  page=$(basename "$form" .txt)
  "$build/tools/qovform/qovform" "$form" "$work/resources/$page"
  cp "$demo/forms/$page.qovf" "$work/resources/"
done

"$build/tools/qovbuild/qovbuild" \
  --stub "$build/wizard/startup/qovstub" \
  --qovlib "$build/actions/media/qovlib/qov.lib" \
  --resources "$work/resources" \
  --out "$work/dist/setup" \
  "$demo/setup.qovs"

# Silent, so the pages are loaded but not shown; LICENSE=TRUE stands for the ticked check box.
# The program lower-cases the /l= path; the prefix's path lookup ignores case, as Windows does.
status=0
QOV_PREFIX="$work/prefix" "$work/dist/setup" /s "/l=$work/trace.log" LICENSE=TRUE || status=$?

echo "exit code: $status (the shell sees the low 8 bits; the trace log has the whole code)"
echo "C:\\ProgramData\\Sorvanta Demo choices.txt:"
cat "$work/prefix/drive_c/ProgramData/Sorvanta Demo choices.txt" 2>/dev/null || echo "(not written)"
echo "trace log:"
iconv -f UTF-16LE -t UTF-8 "$(find "$work" -maxdepth 1 -iname trace.log)"

# The same setup with the autopilot as its program: every page is shown and photographed.
"$build/tools/qovbuild/qovbuild" \
  --stub "$build/tools/qovdemo/qovdemo" \
  --qovlib "$build/actions/media/qovlib/qov.lib" \
  --resources "$work/resources" \
  --out "$work/walk/setup" \
  "$demo/setup.qovs" >/dev/null
walk_status=0
rm -rf "$build/demo-pages"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QOV_PREFIX="$work/walk-prefix" \
  QOV_PAGE_PICTURES="$build/demo-pages" "$work/walk/setup" "/l=$work/walk-trace.log" ||
  walk_status=$?
echo "walk through the pages: exit code $walk_status; a picture of every page:"
ls -1 "$build/demo-pages"/*.png
if [ "$status" -eq 0 ]; then status=$walk_status; fi
exit "$status"
