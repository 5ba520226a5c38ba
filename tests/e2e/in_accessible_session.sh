#!/usr/bin/env bash
# Runs a desktop test driver in a D-Bus session of its own whose
# accessibility registry has answered before the driver starts (see
# await_registry.py). A session whose registry never answers is started
# again, once: that is the test machine's fault, not the program's.
# Usage: in_accessible_session.sh DRIVER.py ARGS...
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tempfail=75
for session in 1 2; do
    status=0
    # Debian's python3, which pyatspi is built for, whatever python3 is first on PATH.
    dbus-run-session -- sh -c '/usr/bin/python3 "$0" || exit; exec /usr/bin/python3 "$@"' \
        "$here/await_registry.py" "$@" || status=$?
    if [ "$status" -ne "$tempfail" ] || [ "$session" -eq 2 ]; then
        exit "$status"
    fi
    echo "note: the accessibility registry did not answer; starting the D-Bus session again"
done
