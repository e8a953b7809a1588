#!/usr/bin/env bash
# Builds the sample setup of the component set (samples/components) and installs it into a fresh
# prefix. On a display the wizard is shown; without one the setup runs silent, and an autopilot
# then walks the same pages in a second prefix and saves a picture of each. Then a host validates
# a project from the installed CSV files, the project form of the installed component is
# photographed, and the setup runs once more to remove everything.
#
#   ./demo.sh            the installer package does the work
#   ./demo.sh --native   the setup's own engine does it
#
# The pictures are kept in demo-pages/ of the build folder; the temporary folder of the run is
# removed at the end. Set QOV_BUILD to use another build folder than ./build.
set -euo pipefail

root=$(cd "$(dirname "$0")" && pwd)
build=${QOV_BUILD:-$root/build}
road=()
road_name="the installer package"
case "${1:-}" in
  --help | -h)
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
  --native)
    road=(--native)
    road_name="the setup's own engine"
    ;;
  "") ;;
  *)
    echo "demo.sh: unknown argument $1 (see demo.sh --help)" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target qovstub qovdemo qovbuild qovlib qovform qovhost regsvr32 \
  qovformdemo Configuration VTDAO Quillmere

work=$(mktemp -d "${TMPDIR:-/tmp}/qovdemo.XXXXXX")
trap 'rm -rf "$work"' EXIT
pictures=$build/demo-pages
rm -rf "$pictures"
mkdir -p "$pictures"
prefix=$work/prefix
"$root/samples/components/stage.sh" "${road[@]}" "$build" "$work/staged"
setup=$work/staged/dist/setup

shown=false
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  shown=true
fi
status=0
if $shown; then
  QOV_PREFIX=$prefix "$setup" "/l=$work/trace.log" || status=$?
else
  # Silent: LICENSE=TRUE stands for the ticked "I accept" box.
  QOV_PREFIX=$prefix "$setup" /s "/l=$work/trace.log" LICENSE=TRUE || status=$?
  # The same setup with the autopilot as its program: every page is shown and photographed.
  "$root/samples/components/stage.sh" "${road[@]}" "$build" "$work/walk" \
    "$build/tools/qovdemo/qovdemo" >/dev/null
  QT_QPA_PLATFORM=offscreen QOV_PREFIX=$work/walk-prefix QOV_PAGE_PICTURES=$pictures \
    "$work/walk/dist/setup" "/l=$work/walk-trace.log" >/dev/null || status=$?
fi
echo "setup ($road_name did the work): exit code $status (the trace log has the whole code)"

# No prefix at all when the setup failed early: that too reaches the trace log below.
library=$(find "$prefix/drive_c" -name libQuillmere.so -print -quit 2>/dev/null || true)
if [ -z "$library" ]; then
  echo "the component set was not installed; the trace log:"
  iconv -f UTF-16LE -t UTF-8 "$(find "$work" -maxdepth 1 -iname trace.log)"
  exit 1
fi
folder=$(dirname "${library#"$prefix/drive_c/"}")
folder="C:\\${folder//\//\\}"
echo "installed in $folder:"
(cd "$(dirname "$library")" && find . -type f | sort | sed 's|^\./|  |')

echo "a host validates project 11010002001011 from the installed CSV files:"
QOV_PREFIX=$prefix "$build/tools/qovhost/qovhost" - <<'HOST' | sed 's/^/  /'
o = new Quillmere.Integracao
e = o.IsValido("11010002001011", "101010101", "")
c = e.Codigo
print c
p = e.Produto
x = p.Descricao
print x
v = e.IsValido
print v
HOST

QOV_PREFIX=$prefix QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$build/tools/qovformdemo/qovformdemo" "$folder" 11010002001011 \
  "$pictures/07-ProjectForm.png" | sed 's/^/  /'

QOV_PREFIX=$prefix "$setup" /s "/l=$work/remove.log" || status=$?
if [ -e "$library" ]; then
  echo "the removal left the component set in place"
  status=1
else
  echo "run again, the setup removed the component set"
fi
echo "pictures:"
ls -1 "$pictures"/*.png
exit "$status"
