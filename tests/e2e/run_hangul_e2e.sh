#!/usr/bin/env bash
# Runs the Hangul input-method desktop test in the X server named by DISPLAY,
# inside a private D-Bus session with a home and runtime directory of its
# own, so that ibus and its settings are the test's alone. Exit 77 (skipped
# for ctest) where there is no display or no ibus with the Hangul engine.
# Usage: run_hangul_e2e.sh PATH/TO/zarp-chat SHOT_DIR
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: the Hangul input test is skipped (./test starts Xvfb for it)."
    exit 77
fi
for tool in ibus-daemon ibus gsettings dbus-run-session xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "No $tool: the Hangul input test is skipped (scripts/setup --for-tests installs it)."
        exit 77
    fi
done
if [ ! -e /usr/share/ibus/component/hangul.xml ]; then
    echo "No ibus-hangul engine: the Hangul input test is skipped (scripts/setup --for-tests installs it)."
    exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# ibus keeps its address and settings under HOME and XDG_RUNTIME_DIR; both
# must be set before the session bus starts.
scratch="$(mktemp -d /tmp/zarp-hangul-e2e.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset DBUS_SESSION_BUS_ADDRESS IBUS_ADDRESS GTK_IM_MODULE XMODIFIERS
# It imports e2e_support.py: no bytecode cache written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
# Debian's python3, which pyatspi is built for, whatever python3 is first on PATH.
dbus-run-session -- /usr/bin/python3 "$here/hangul_e2e.py" "$@"
