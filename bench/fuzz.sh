#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) in build-fuzz and runs each for SECONDS, keeping what they
# find worth keeping in build-fuzz/corpus/<target>. A crash stops the run
# and leaves the input beside the corpus (crash-*).
#
#   bench/fuzz.sh [SECONDS [TARGET...]]     (60 s each, every target by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
cxx=${CXX_FUZZ:-clang++-14}
cc=${CC_FUZZ:-clang-14}
command -v "$cxx" >/dev/null || { echo "$cxx is needed for fuzzing" >&2; exit 1; }
cmake -S . -B build-fuzz -G Ninja -DTAVELIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >/dev/null
ninja -C build-fuzz -j3 >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cc; do targets+=("$(basename "$src" .cc)"); done
fi
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "--- $t for ${seconds} s"
  # Leak checks off: the decoders keep function-local statics (tables) alive on purpose.
  ASAN_OPTIONS=detect_leaks=0 "build-fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="build-fuzz/corpus/crash-$t-" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 |
    { grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|Done )" || true; }
  # pipefail: a target that crashed or failed ends the run here.
done
