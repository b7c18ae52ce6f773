#!/usr/bin/env bash
# Runs a command on an X display and a D-Bus session bus of its own, so GUI tests never touch
# the developer's desktop and several can run side by side. Xvfb picks a free display itself
# (-displayfd), which `xvfb-run -a` does not do safely under parallel runs.
set -uo pipefail

if [ -z "${TARNWELL_OWN_SESSION_BUS:-}" ]; then
  TARNWELL_OWN_SESSION_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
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
