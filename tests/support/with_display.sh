#!/usr/bin/env bash
# Runs a command on an X display and a D-Bus session bus of its own, so GUI tests never touch
# the developer's desktop and several can run side by side, each in a network namespace of its own
# or not, which `xvfb-run -a` does not do safely.
set -uo pipefail

if [ -z "${TARNWELL_OWN_SESSION_BUS:-}" ]; then
  TARNWELL_OWN_SESSION_BUS=1 exec dbus-run-session \
    --config-file="$(dirname "$(readlink -f "$0")")/session_bus.conf" -- "$0" "$@"
fi

dir=$(mktemp -d)
# A display number that no other display of these tests on the machine has, whatever its network
# namespace: Xvfb names its compiled keymap after it (/var/lib/xkb/server-N.xkm), so two displays
# of one number break each other's start. Held (a lock on a file of its own) until the end.
number=""
for n in $(seq 20 999); do
  # A display of the desktop's own, or of another X server.
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  { exec {lock}>>"${TMPDIR:-/tmp}/.tarnwell-display-$n.lock"; } 2>/dev/null || continue
  if flock -n "$lock"; then
    number=$n
    break
  fi
  exec {lock}>&-
done
if [ -z "$number" ]; then
  echo "No free display number for Xvfb between 20 and 999" >&2
  exit 1
fi
# Only the abstract socket, which belongs to the network namespace: the socket file in the shared
# /tmp/.X11-unix would be taken over by a display of the same number in another namespace, and a
# client could reach that display instead of its own.
Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix \
  3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$(tr -d '\n' <"$dir/display")"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
unset WAYLAND_DISPLAY
"$@"
