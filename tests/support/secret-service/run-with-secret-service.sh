#!/usr/bin/env bash
# Runs a test program on a private session bus with the Secret Service given:
#   run-with-secret-service.sh none|gnome-keyring|gnome-keyring-empty|hanging PROGRAM [ARGUMENTS...]
# none: nothing owns the Secret Service's name; gnome-keyring: a real one, its login keyring
# created and unlocked with a test password in a fresh home folder; gnome-keyring-empty: a real
# one without any keyring, which refuses to store; hanging: one that never answers. The program
# learns which from VANTOREL_TEST_SECRET_SERVICE.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${VANTOREL_PRIVATE_BUS:-}" ]; then
  VANTOREL_PRIVATE_BUS=1 exec dbus-run-session --config-file="$here/session-bus.conf" -- "$0" "$@"
fi

mode="$1"
shift
home="$(mktemp -d)"
service_pid=
finish() {
  local status=$?
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
  exit "$status" # the test program's
}
trap finish EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VANTOREL_TEST_SECRET_SERVICE="$mode"

secret_service_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

case "$mode" in
  none) ;;
  gnome-keyring)
    printf '%s' 'test-keyring-password' |
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    service_pid=$!
    ;;
  gnome-keyring-empty)
    gnome-keyring-daemon --foreground --components=secrets >/dev/null &
    service_pid=$!
    ;;
  hanging)
    /usr/bin/python3 "$here/hanging-secret-service.py" &  # Debian's, which has python3-dbus
    service_pid=$!
    ;;
  *) echo "unknown Secret Service: $mode" >&2; exit 2 ;;
esac
if [ -n "$service_pid" ]; then
  for _ in $(seq 100); do secret_service_owned && break; sleep 0.1; done
  secret_service_owned || { echo "the $mode Secret Service did not start" >&2; exit 1; }
fi
"$@"
