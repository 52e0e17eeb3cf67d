#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring
# (the Secret Service) and a virtual display, so that tests meet real peers.
set -euo pipefail
if [ -z "${LARKENO_IN_TEST_SESSION:-}" ] && command -v dbus-run-session >/dev/null; then
  export LARKENO_IN_TEST_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
if command -v gnome-keyring-daemon >/dev/null && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
  chmod 700 "$XDG_RUNTIME_DIR"
  export HOME_FOR_KEYRING=$(mktemp -d)
  eval "$(printf '\n' | HOME=$HOME_FOR_KEYRING XDG_DATA_HOME=$HOME_FOR_KEYRING gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export LARKENO_TEST_SECRET_SERVICE=1
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$@"
