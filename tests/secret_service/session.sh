#!/usr/bin/env bash
# The inside of run.sh: runs in the private session bus. Not meant to be
# started by hand.
set -euo pipefail

# The keyring daemon: unlocking with a password on standard input creates
# the login keyring, which becomes the default one. It forks and stays
# until the session bus ends.
printf 'throwaway-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The service name appears once the daemon is registered.
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

echo "== credential store tests with a keyring"
TAVELIN_EXPECT_SECRET_SERVICE=1 "$BUILD/tavelin_shell_tests" --gtest_filter='SecretService.*' --gtest_brief=1

cmd() { "$BUILD/tavelin-cmd" --data-dir "$APP" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { # expect WANT COMMAND [ARGS]
  local want=$1; shift
  local got
  got=$(cmd "$@" 2>&1) || fail "$* failed: $got"
  [ "$got" = "$want" ] || fail "$*: answered $got, wanted $want"
}
no_file_holds() { # no_file_holds TEXT DIR...
  local text=$1; shift
  if grep -rlF -- "$text" "$@" >/dev/null 2>&1; then
    fail "the token was found in $(grep -rlF -- "$text" "$@" | head -1)"
  fi
}

echo "== the sign-in token across restarts"
token="tok-$(date +%s%N)-survives"
expect null set_auth_token "{\"token\":\"$token\"}"
expect "\"$token\"" get_auth_token
expect "\"$token\"" get_auth_token
no_file_holds "$token" "$APP" "$KEYRINGS"
expect null clear_auth_token
expect null get_auth_token

echo "== a clear-text token of an earlier version moves to the keyring"
legacy="legacy-$(date +%s%N)-token"
sqlite3 "$APP/tavelin.db" "INSERT INTO sync_meta (key, value) VALUES ('auth_token', '$legacy')"
expect "\"$legacy\"" get_auth_token
[ -z "$(sqlite3 "$APP/tavelin.db" "SELECT value FROM sync_meta WHERE key = 'auth_token'")" ] ||
  fail "the legacy row is still there"
expect "\"$legacy\"" get_auth_token
no_file_holds "$legacy" "$APP" "$KEYRINGS"
expect null clear_auth_token

echo "== signing out with the keyring locked says the token stays"
token="tok-$(date +%s%N)-locked"
expect null set_auth_token "{\"token\":\"$token\"}"
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
if got=$(cmd clear_auth_token 2>&1); then fail "clear_auth_token answered $got with the keyring locked"; fi
case "$got" in
  *"Failed to remove the secret from the keyring: the default keyring is locked; unlock it and try again"*) ;;
  *) fail "clear_auth_token failed without naming the locked keyring: $got" ;;
esac
echo "secret service checks passed"
