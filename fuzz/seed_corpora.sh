#!/usr/bin/env bash
# Lays out the fuzzers' seeds: seed_corpora.sh BUILD OUT
#   OUT/<name>/  the inputs fuzz_<name> starts from: the kept cases of fuzz/corpus/<name> (inputs
#                that once failed) and real files of its kind, made from the sample setup with
#                BUILD's tools (its package, form files, text forms, resource archive, script).
# The seeds are read-only material: a fuzzer is given a copy to grow.
set -euo pipefail

build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../samples/components

mkdir -p "$out"
out=$(cd "$out" && pwd)
for kept in "$here"/corpus/*/; do
  name=$(basename "$kept")
  mkdir -p "$out/$name"
  cp "$kept"* "$out/$name/"
done

# The sample setup, staged and built in a machine of its own.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
QOV_PREFIX=$stage/prefix "$samples/stage.sh" "$build" "$stage/out" >/dev/null

seed() {  # seed NAME FILE...
  local name=$1
  shift
  mkdir -p "$out/$name"
  cp "$@" "$out/$name/"
}
seed msi_package "$stage/out/dist/setup.msi"
seed form_file "$stage/out/resources/"*.dfm
seed form_text "$samples/forms/"*.dfm.txt
seed archive "$stage/out/dist/setup.res"
seed ini "$(find "$stage/out/dist/data" -name S736UU.ini | head -n 1)" \
  "$here/../samples/fillin/csv/Schema.ini"

# The compiled script is what the setup program carries after its ELF image, whose end is that
# of its section header table.
setup=$stage/out/dist/setup
read -r start entry count < <(readelf -h "$setup" | awk -F: '
  /Start of section headers/ { split($2, a, " "); s = a[1] }
  /Size of section headers/ { split($2, a, " "); e = a[1] }
  /Number of section headers/ { split($2, a, " "); n = a[1] }
  END { print s, e, n }')
mkdir -p "$out/script_loader"
tail -c +$((start + entry * count + 1)) "$setup" >"$out/script_loader/setup.script"
