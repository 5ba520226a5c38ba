#!/usr/bin/env bash
# Runs one desktop test driver of this folder in the X server named by
# DISPLAY, inside a private D-Bus session so that the accessibility bus, and
# every listener on it, is the test's own. Without a display there is nothing
# to drive: exit 77, which ctest reports as skipped. --without-x is for a
# driver that brings its own display server (weston) and needs no X.
# Usage: run_desktop_e2e.sh [--without-x] DRIVER.py ARGS...
#   e.g. run_desktop_e2e.sh desktop_e2e.py PATH/TO/zarp-chat SHOT_DIR
#        run_desktop_e2e.sh screen_reader_e2e.py PATH/TO/zarp-chat
#        run_desktop_e2e.sh accessibility_e2e.py PATH/TO/zarp-chat
#        run_desktop_e2e.sh --without-x wayland_e2e.py PATH/TO/zarp-chat SHOT_DIR
set -euo pipefail
needs_x=true
if [ "$1" = --without-x ]; then
    needs_x=false
    shift
fi
driver="$1"
shift
if $needs_x && [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: $driver is skipped (./test starts Xvfb for it)."
    exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# A desktop session has its own runtime directory; CI's root shell has none.
runtime="$(mktemp -d /tmp/zarp-e2e-runtime.XXXXXX)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
unset DBUS_SESSION_BUS_ADDRESS
# The drivers import e2e_support.py: no bytecode cache written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
"$here/in_accessible_session.sh" "$here/$driver" "$@"
