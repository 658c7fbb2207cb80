#!/usr/bin/env bash
# The native extraction of a desktop store beside `cat` of the same folder,
# round after round in one run, so that the figure shows as a ratio to
# `cat` under the same load (the machine's load is printed at the start and
# the end).
#
#   bench/desktop_store.sh [BUILD_DIR] [MEGABYTES...] [-- OTHER_BENCH]
#
# BUILD_DIR defaults to ./build (it must hold bench/bench_desktop_store).
# MEGABYTES default to 20 and 200: one store of each size is written once
# into a temporary folder (tables of snappy-compressed blocks, logs with
# records across blocks, UTF-16 and Latin-1 strings; see
# bench_desktop_store.cc) and removed at the end. ROUNDS (default 5) sets
# the rounds; each round runs `cat`, then the extraction, each as a fresh
# process. With `-- OTHER_BENCH` another build of bench_desktop_store is
# timed in the same rounds, and the two answers are compared byte for byte.
set -euo pipefail

BUILD=build
sizes=()
other=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --) other=$2; shift 2 ;;
    [0-9]*) sizes+=("$1"); shift ;;
    *) BUILD=$1; shift ;;
  esac
done
smoke=0
[[ "${TAVELIN_BENCH_SMOKE:-}" = 1 ]] && smoke=1
# Smoke mode (bench/run.sh --smoke): one small store, one round.
[[ ${#sizes[@]} -gt 0 ]] || { [[ $smoke = 1 ]] && sizes=(2); } || sizes=(20 200)
BENCH="$BUILD/bench/bench_desktop_store"
[[ -x "$BENCH" ]] || { echo "no $BENCH: build first (ninja -C $BUILD bench_desktop_store)" >&2; exit 1; }
[[ $smoke = 1 ]] && ROUNDS=${ROUNDS:-1}
ROUNDS=${ROUNDS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "load at start: $(uptime | sed 's/.*load average: //')"
for mb in "${sizes[@]}"; do
  home="$WORK/home-$mb"
  mkdir -p "$home"
  "$BENCH" "$home" "$mb" "$WORK/answer-$mb.json" >"$WORK/first.txt"
  sed 's/; native extraction.*//' "$WORK/first.txt"
  store=$(echo "$home"/.config/Postman/Partitions/*/IndexedDB/*)
  cats=() ours=() theirs=()
  for ((r = 0; r < ROUNDS; r++)); do
    t0=$(date +%s%N)
    cat "$store"/* >/dev/null
    cats+=($((($(date +%s%N) - t0) / 1000000)))
    ours+=("$("$BENCH" "$home" "$mb" | sed 's/.*native extraction \([0-9]*\) ms.*/\1/')")
    if [[ -n "$other" ]]; then
      theirs+=("$("$other" "$home" "$mb" | sed 's/.*native extraction \([0-9]*\) ms.*/\1/')")
    fi
  done
  if [[ -n "$other" ]]; then
    "$other" "$home" "$mb" "$WORK/other-$mb.json" >/dev/null
    cmp -s "$WORK/answer-$mb.json" "$WORK/other-$mb.json" && same="the same answer" || same="ANSWERS DIFFER"
  fi
  python3 - "$mb" "${cats[*]}" "${ours[*]}" "${theirs[*]:-}" "${same:-}" <<'EOF'
import statistics, sys
mb, cats, ours, theirs, same = sys.argv[1], *[list(map(int, a.split())) for a in sys.argv[2:5]], sys.argv[5]
med = lambda xs: statistics.median(xs)
c = max(med(cats), 1)
print(f"{mb} MB store, {len(cats)} rounds (median; every round in brackets)")
print(f"  cat of the folder        {med(cats):7.0f} ms  {cats}")
print(f"  native extraction        {med(ours):7.0f} ms  {ours}   {med(ours) / c:5.1f}x cat")
if theirs:
    print(f"  other build              {med(theirs):7.0f} ms  {theirs}   {med(theirs) / c:5.1f}x cat; {same}")
EOF
  rm -rf "$home"
done
echo "load at end: $(uptime | sed 's/.*load average: //')"
