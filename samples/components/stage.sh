#!/usr/bin/env bash
# Stages and builds the sample setup: stage.sh [--native] BUILD OUT [STUB]
#   OUT/resources  the pages of forms/ as form files with their rules, and resources/ as it is
#   OUT/dist/setup the setup built on STUB (default: BUILD's qovstub), its package setup.msi and
#                  data/ with the files of the file groups
# With --native the setup installs with its own engine instead of the installer package.
# The settings file is made here, encrypted with a pass phrase drawn for this build; the setup
# writes that pass phrase where the component looks for it. The database password in it is drawn
# too: the sample has no database server to log on to.
set -euo pipefail

if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
native=FALSE
if [ "${1:-}" = --native ]; then
  native=TRUE
  shift
fi
build=$(cd "$1" && pwd)
out=$2
stub=${3:-$build/wizard/startup/qovstub}
here=$(cd "$(dirname "$0")" && pwd)
fillin=$here/../fillin

rm -rf "$out"
mkdir -p "$out/resources" "$out/dist"
out=$(cd "$out" && pwd)
cp -R "$here/resources/." "$out/resources/"
for form in "$here"/forms/*.dfm.txt; do
  page=$(basename "$form" .txt)
  "$build/tools/qovform/qovform" "$form" "$out/resources/$page"
  cp "$here/forms/$page.qovf" "$out/resources/"
done

# Each file of a group in its own numbered folder, as the script's file table lists them; the
# group's size in bytes is left in group_size.
group() {
  local folder=$out/dist/data/OFFLINE/$1 index=0
  shift
  group_size=0
  for file in "$@"; do
    index=$((index + 1))
    mkdir -p "$folder/$(printf '%08X' "$index")"
    cp "$file" "$folder/$(printf '%08X' "$index")/"
    group_size=$((group_size + $(stat -c %s "$file")))
  done
}

# The settings file: Configuration itself encrypts the connection data, in a scratch prefix.
scratch=$out/settings
mkdir -p "$scratch"
passphrase=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
QOV_PREFIX=$scratch/prefix "$build/tools/regsvr32/regsvr32" /s \
  "$build/settings/configuration/libConfiguration.so"
QOV_PREFIX=$scratch/prefix "$build/tools/qovhost/qovhost" - >"$scratch/out.txt" <<HOST
a = new Configuration.AppSettings
r = a.Inicializar("$passphrase", "Z:$scratch/S736UU.ini")
a.setDadosConexao("S736MSSQL", "MSSQL", "localhost", "DDES736", "$password", "quillmere")
HOST
: >"$scratch/App.config"

group 00000001 "$build/settings/configuration/libConfiguration.so" \
  "$build/settings/connection/libVTDAO.so" "$build/fillin/com/libQuillmere.so"
components_size=$group_size
group 00000003 "$scratch/S736UU.ini" "$here/resources/readme.txt"
components_size=$((components_size + group_size))
group 00000004 "$scratch/App.config"
components_size=$((components_size + group_size))
group 00000002 "$fillin"/csv/{Empreendimento,FaseCicloProducao,GraoSemente,ProgramaModalidade}.csv \
  "$fillin"/csv/{SistemaProducaoEmpreendimento,TipoAgropecuaria,TipoCultivo,TipoIntegracao}.csv \
  "$fillin"/csv/{TipoIrrigacao,TipodeCultura,UnidadeMedida}.csv "$fillin/csv/Schema.ini"
offline_size=$group_size

# The pass phrase reaches the script as a build constant, never a file of the sample.
script=$scratch/setup.qovs
# Through the environment: a command line is readable by every user of the machine.
STAGE_PASSPHRASE=$passphrase STAGE_NATIVE=$native STAGE_COMPONENTS=$components_size \
  STAGE_OFFLINE=$offline_size awk '
  /^PASSPHRASE = / { print "PASSPHRASE = " ENVIRON["STAGE_PASSPHRASE"]; next }
  /^NATIVE_ENGINE = / { print "NATIVE_ENGINE = " ENVIRON["STAGE_NATIVE"]; next }
  /^Components = / { print "Components = " ENVIRON["STAGE_COMPONENTS"]; next }
  /^Offline data = / { print "Offline data = " ENVIRON["STAGE_OFFLINE"]; next }
  { print }' "$here/setup.qovs" >"$script"
"$build/tools/qovbuild/qovbuild" --package \
  --stub "$stub" \
  --qovlib "$build/actions/media/qovlib/qov.lib" \
  --resources "$out/resources" \
  --out "$out/dist/setup" \
  "$script"
rm -rf "$scratch"
