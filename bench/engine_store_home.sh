#!/usr/bin/env bash
# A home folder holding a desktop store the browser engine wrote
# (src/postman/testdata/make_store.mjs), for bench/desktop_page.py in the
# place of bench_desktop_store:
#
#   bench/engine_store_home.sh HOME COLLECTIONSxENVIRONMENTS
#
# e.g. 2100x840. Prints the maker's summary as its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
home=$1
collections=$(( ${2%x*} * 10 / 9 ))
environments=$(( ${2#*x} * 10 / 9 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$root/src/postman/testdata/make_store.mjs" "$work/out" --records 0 --collections "$collections" \
  --environments "$environments" --keep-obsolete
mkdir -p "$home"
cp -a "$work/out/home/." "$home/"
