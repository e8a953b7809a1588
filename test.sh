#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test, then runs each fuzz target briefly.
# QOV_SKIP_FUZZ=1 skips the fuzz runs; QOV_FUZZ_SECONDS=N sets their length.
set -euo pipefail
case "${1:-}" in
  --help | -h)
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
  "") ;;
  *)
    echo "test.sh: unknown argument $1 (see test.sh --help)" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libarchive-dev libarchive-tools libcurl4-openssl-dev libpugixml-dev libssl-dev zlib1g-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql
  qt6-base-dev qt6-multimedia-dev libgl-dev xxd liblua5.4-dev lua5.4 zip xvfb x11-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

# Services the database tests need (a PostgreSQL server on loopback) are started by the tests'
# own script; it stops them again when the run ends.
source tools/testenv/services.sh
start_test_services
trap stop_test_services EXIT

ctest_log=$(mktemp)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 | tee "$ctest_log"

if [ "${QOV_SKIP_FUZZ:-}" != "1" ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQOV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_all
  # Each fuzzer starts from its seeds (fuzz/seed_corpora.sh): a copy, which it may grow.
  seeds=$(mktemp -d)
  fuzz/seed_corpora.sh build "$seeds"
  for fuzzer in build-fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    echo "fuzzing $name for ${QOV_FUZZ_SECONDS:-10} s"
    corpus=$(mktemp -d)
    if [ -d "$seeds/${name#fuzz_}" ]; then cp "$seeds/${name#fuzz_}/." "$corpus/" -R; fi
    "$fuzzer" -max_total_time="${QOV_FUZZ_SECONDS:-10}" -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 2
    rm -rf "$corpus"
  done
  rm -rf "$seeds"
fi

# The suite's verdict last, so that it closes the output.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n 1)
rm -f "$ctest_log"
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
echo "$summary"
echo "tests: $((total - failed)) passed, $failed failed"
