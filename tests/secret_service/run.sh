#!/usr/bin/env bash
# Runs the credential-store checks against a real Secret Service: a private
# session bus (dbus-run-session) with gnome-keyring-daemon, whose login
# keyring this script creates and unlocks with a throw-away password, all
# inside a temporary home that is removed afterwards.
#
#   tests/secret_service/run.sh BUILD_DIR
#
# Checks: the store's own tests with the keyring present; and, through
# tavelin-cmd in separate processes, that a sign-in token set by one run is
# answered by the next (it survives a restart), that a token left in clear
# text by an earlier version moves into the keyring, and that the token's
# bytes are in no file of the data directory nor of the keyring.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

for tool in dbus-run-session gnome-keyring-daemon sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavelin-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/runtime" "$scratch/app"
chmod 700 "$scratch/runtime"

env -i PATH="$PATH" HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_RUNTIME_DIR="$scratch/runtime" BUILD="$build" APP="$scratch/app" KEYRINGS="$scratch/data/keyrings" \
  dbus-run-session -- bash "$here/session.sh"
