#!/usr/bin/env bash
# Runs the Hangul input-method desktop test under one input method, ibus or
# fcitx5, in the X server named by DISPLAY, inside a private D-Bus session
# with a home and runtime directory of its own, so that the input method and
# its settings are the test's alone. Exit 77 (skipped for ctest) where there
# is no display, or no such input method with its Hangul engine.
# Usage: run_hangul_e2e.sh ibus|fcitx5 PATH/TO/zarp-chat SHOT_DIR
set -euo pipefail
method="$1"
shift
if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: the Hangul input test under $method is skipped (./test starts Xvfb for it)."
    exit 77
fi
case "$method" in
    ibus)
        tools=(ibus-daemon ibus gsettings)
        engine=/usr/share/ibus/component/hangul.xml
        ;;
    fcitx5)
        tools=(fcitx5 dbus-send)
        engine=/usr/share/fcitx5/addon/hangul.conf
        ;;
    *)
        echo "run_hangul_e2e.sh: no input method $method" >&2
        exit 2
        ;;
esac
for tool in "${tools[@]}" dbus-run-session dbus-monitor xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "No $tool: the Hangul input test under $method is skipped (scripts/setup --for-tests installs it)."
        exit 77
    fi
done
if [ ! -e "$engine" ]; then
    echo "No Hangul engine for $method: the Hangul input test is skipped (scripts/setup --for-tests installs it)."
    exit 77
fi
if [ "$method" = fcitx5 ] && ! ls /usr/lib/*/qt6/plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so >/dev/null 2>&1; then
    echo "No Qt 6 input context for fcitx5 (fcitx5-frontend-qt6): the Hangul input test under fcitx5 is skipped (scripts/setup --for-tests installs it)."
    exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Input methods keep their addresses and settings under HOME,
# XDG_CONFIG_HOME and XDG_RUNTIME_DIR; all must be set before the session
# bus starts.
scratch="$(mktemp -d /tmp/zarp-hangul-e2e.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset DBUS_SESSION_BUS_ADDRESS IBUS_ADDRESS GTK_IM_MODULE XMODIFIERS
# It imports e2e_support.py: no bytecode cache written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
"$here/in_accessible_session.sh" "$here/hangul_e2e.py" "$method" "$@"
