#!/usr/bin/env bash
# Runs the accessibility test in the X server named by DISPLAY, inside a
# private D-Bus session so that the accessibility bus and every listener on it
# are the test's own. Without a display it is skipped (exit 77).
# Usage: run_accessibility_e2e.sh PATH/TO/zarp-chat
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: the accessibility test is skipped (./test starts Xvfb for it)."
    exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runtime="$(mktemp -d /tmp/zarp-a11y-runtime.XXXXXX)"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
unset DBUS_SESSION_BUS_ADDRESS
# It imports desktop_e2e.py: no bytecode cache written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
dbus-run-session -- /usr/bin/python3 "$here/accessibility_e2e.py" "$@"
