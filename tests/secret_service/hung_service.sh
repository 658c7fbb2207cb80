#!/usr/bin/env bash
# The credential store beside a Secret Service that is slow to start: a
# private session bus whose org.freedesktop.secrets is started on demand by
# a program that never claims the name, so the bus holds every call for its
# whole start timeout (set to 120 s here), and a caller's D-Bus call for 25
# s. A sign-in must not wait for it: the token goes to memory after about a
# second, as with no service at all.
#
#   tests/secret_service/hung_service.sh BUILD_DIR
#
# The 15 s bound below only tells a wait for the bus (25 s) from an answer
# without it; it measures nothing finer.
set -euo pipefail
build=$(cd "${1:?usage: hung_service.sh BUILD_DIR}" && pwd)
command -v dbus-run-session >/dev/null || { echo "missing dbus-run-session" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavelin-hung-XXXXXX")
stop_service() {
  if [ -f "$scratch/never_ready.pid" ]; then kill "$(cat "$scratch/never_ready.pid")" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap stop_service EXIT
mkdir -p "$scratch/services" "$scratch/home" "$scratch/runtime" "$scratch/app"
chmod 700 "$scratch/runtime"
# Holds none of the caller's pipes, and is stopped by its pid at the end.
cat >"$scratch/never_ready.sh" <<'NEVER'
echo $$ >"$(dirname "$0")/never_ready.pid"
exec sleep 130 </dev/null >/dev/null 2>&1
NEVER
cat >"$scratch/services/org.freedesktop.secrets.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.secrets
Exec=/bin/sh $scratch/never_ready.sh
SERVICE
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
CONF

cat >"$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
cmd() { timeout 15 "$BUILD/tavelin-cmd" --data-dir "$APP" "$@"; }
got=$(cmd set_auth_token '{"token":"tok-hung"}' 2>"$APP/../stderr") || fail "set_auth_token did not answer: $got"
[ "$got" = null ] || fail "set_auth_token answered $got"
grep -q "secrets are kept in memory for this session" "$APP/../stderr" ||
  fail "no fallback was reported: $(cat "$APP/../stderr")"
got=$(cmd get_auth_token 2>/dev/null) || fail "get_auth_token did not answer"
[ "$got" = null ] || fail "get_auth_token answered $got (a new process has nothing in memory)"
echo "hung secret service checks passed"
INSIDE

env -i PATH="$PATH" HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" BUILD="$build" APP="$scratch/app" \
  dbus-run-session --config-file="$scratch/bus.conf" -- bash "$scratch/inside.sh" 2>&1 |
  { grep -v -e "Failed to set fd limit" -e "Activating service name" || true; }
