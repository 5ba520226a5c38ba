#!/usr/bin/python3
"""The real zarp-chat on Wayland: weston's headless compositor, Qt's Wayland platform.

Weston runs with its headless backend and the pixman renderer, so it needs
no screen and no GPU; the program joins it with QT_QPA_PLATFORM=wayland and
no X server to fall back on. It is read over AT-SPI and driven through
AT-SPI's actions and editable text (xdotool has no Wayland); what it asks of
the compositor is read from its own protocol log (WAYLAND_DEBUG): its size
limits, its window geometry, and whether it ever asks to be maximised or
minimised. A peer on 127.0.0.1 is the chat server.

Usage: wayland_e2e.py PATH/TO/zarp-chat SHOT_DIR
Exit 77, saying why, where weston or Qt's Wayland platform is missing or
weston does not start.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pyatspi
from gi.repository import GLib

from e2e_support import (CONNECT, PORT, START_TIMEOUT, TRANSCRIPT, Client, Failure,
                         end_process, peer_and_client, role, run_scenarios, wait_for)

SKIP = 77
# The client area as drawn up, and the title bar the window draws above it
# on Wayland (app/OwnTitleBar.h).
CLIENT_AREA = (645, 435)
TITLE_BAR = 30
WINDOW = (CLIENT_AREA[0], CLIENT_AREA[1] + TITLE_BAR)
CLOSE_BOX = "닫기"
# Fusion's window colour, the title bar's background; its text colour is
# black in the active and in the inactive group, #BEBEBE in the disabled one.
WINDOW_COLOUR = (0xEF, 0xEF, 0xEF)
# The darkest of the title's pixels, antialiased, comes near black; in the
# disabled colour none comes below #BEBEBE.
TITLE_DARKEST = 0x60

# A request of the client in its WAYLAND_DEBUG log:
# "[1234.567]  -> xdg_toplevel@14.set_min_size(645, 465)".
REQUEST = re.compile(r"^\[\s*[\d.]+\]\s+-> (\w+)@\d+\.(\w+)\((.*)\)$")
PROTOCOL_LINE = re.compile(r"^\[\s*[\d.]+\]\s")


class Weston:
    """weston with its headless backend, on a socket of its own in XDG_RUNTIME_DIR."""

    def __init__(self, logs):
        self.socket = f"zarp-e2e-{os.getpid()}"
        self.log_path = os.path.join(logs, "weston.log")
        self.log = open(self.log_path, "w+b")
        # No fade-in at start: a screenshot taken early would be dimmed.
        config = os.path.join(logs, "weston.ini")
        with open(config, "w") as ini:
            ini.write("[shell]\nstartup-animation=none\n")
        # --debug offers the screenshot protocol that weston-screenshooter uses.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--socket={self.socket}",
             "--width=1024", "--height=768", "--idle-time=0", f"--config={config}", "--debug"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], self.socket)
        wait_for(lambda: self._listening(path), "weston to listen on its socket", timeout=START_TIMEOUT)

    def _listening(self, path):
        if self.process.poll() is not None:
            raise Failure(f"weston ended with exit code {self.process.returncode}: {self.said()}")
        return os.path.exists(path)

    def said(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace").strip()[-1500:]

    def screenshot(self, path):
        """The whole output, saved where asked."""
        scratch = tempfile.mkdtemp(prefix="zarp-wayland-shot-")
        try:
            subprocess.run(["weston-screenshooter"], cwd=scratch, check=True, timeout=10,
                           env=dict(os.environ, WAYLAND_DISPLAY=self.socket),
                           stdin=subprocess.DEVNULL, capture_output=True)
            shots = glob.glob(os.path.join(scratch, "*.png"))
            if len(shots) != 1:
                raise Failure(f"weston-screenshooter left {shots!r}")
            shutil.move(shots[0], path)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print(f"screenshot: {path}")

    def stop(self):
        end_process(self.process)
        self.log.close()


class WaylandClient(Client):
    """A zarp-chat on the weston named by WAYLAND_DISPLAY in extra_env, with
    no X server to fall back on."""

    def _environment(self):
        env = dict(os.environ, QT_QPA_PLATFORM="wayland", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   WAYLAND_DEBUG="client")
        env.pop("DISPLAY", None)
        return env

    def _find_window(self):
        """The frame, once shown and the compositor's first configure acknowledged."""
        frame = self.app.getChildAtIndex(0)
        if frame is None or not frame.getState().contains(pyatspi.STATE_SHOWING):
            return None
        return frame if self.requests("xdg_surface", "ack_configure") else None

    def requests(self, interface, name):
        """The arguments of each such request the program has made so far."""
        found = []
        for line in self.printed().splitlines():
            match = REQUEST.match(line)
            if match and match[1] == interface and match[2] == name:
                found.append(tuple(int(a) for a in match[3].split(", ") if a.lstrip("-").isdigit()))
        return found

    def check_quiet(self):
        said = [line for line in self.printed().splitlines()
                if line.strip() and not PROTOCOL_LINE.match(line)]
        if said:
            raise Failure(f"{self.tag} printed on start-up or while running:\n" + "\n".join(said))


def darkest_title_pixel(shot):
    """The darkest channel among the title's pixels in a screenshot of the
    output: the window is found by its first row, the title bar's top,
    which is all window colour, and the title lies between the icon and the
    close box."""
    raw = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], check=True, timeout=10,
                         capture_output=True).stdout
    width, height = (int(v) for v in subprocess.run(
        ["identify", "-format", "%w %h", shot], check=True, timeout=10,
        capture_output=True, text=True).stdout.split())
    row_run = bytes(WINDOW_COLOUR) * WINDOW[0]
    for top in range(height - TITLE_BAR):
        left = raw.find(row_run, top * width * 3, (top + 1) * width * 3)
        if left >= 0 and (left // 3) * 3 == left:
            left = left // 3 - top * width
            break
    else:
        raise Failure("no window found in the screenshot")
    side = TITLE_BAR + 8
    return min(raw[((top + y) * width + left + x) * 3 + c]
               for y in range(TITLE_BAR - 1) for x in range(side, WINDOW[0] - side)
               for c in range(3))


def press(node):
    """What a screen reader's "press" does: the accessible's Press action."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise Failure(f"{node.name!r} offers no Press action, only {names}")
    action.doAction(names.index("Press"))


def buttons_of(node, depth=0):
    found = [node] if role(node) == pyatspi.ROLE_PUSH_BUTTON else []
    if depth < 8:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                found += buttons_of(child, depth + 1)
    return found


def fixed_window_on_weston(binary, shots, logs, weston):
    """The window shows, connects and shows a line, keeps its size, and has a
    close box as its only title-bar button."""
    with peer_and_client(binary, logs, "wayland", {"WAYLAND_DISPLAY": weston.socket},
                         kind=WaylandClient) as (peer, client):
        frame = client.window
        if role(frame) != pyatspi.ROLE_FRAME or frame.name != "Zarp chatting":
            raise Failure(f"the window is {role(frame)} named {frame.name!r}")

        client.controls[PORT].queryEditableText().setTextContents(str(peer.port))
        client.wait_text(PORT, str(peer.port))
        press(client.controls[CONNECT])
        peer.accept()
        wait_for(client.online, "the window to show Online mode")
        line = "Welcome, 웨이랜드에서도 안녕하세요!\r\n"
        peer.send(line.encode())
        client.wait_text(TRANSCRIPT, line)
        shot = os.path.join(shots, "wayland-1-online.png")
        weston.screenshot(shot)
        # The title in the text colour of the window's palette group. Weston's
        # headless backend has no seat, so it activates no window: the group
        # is the inactive one, whose text Fusion draws black as the active
        # one's, and not the disabled grey, which reads 1.62:1 on the bar.
        darkest = darkest_title_pixel(shot)
        state = "active" if frame.getState().contains(pyatspi.STATE_ACTIVE) else "inactive"
        if darkest > TITLE_DARKEST:
            raise Failure(f"the {state} window's title is drawn no darker than #{darkest:02X}"
                          f"{darkest:02X}{darkest:02X}, in the disabled colour")
        print(f"the {state} window's title: darkest pixel #{darkest:02X}{darkest:02X}{darkest:02X}")

        # What it asked of the compositor: one size as both limits, a window
        # geometry of exactly that size (a frame that Qt drew around it would
        # add its margins), and never a maximised or minimised state.
        asked = {name: client.requests("xdg_toplevel", name)
                 for name in ("set_min_size", "set_max_size", "set_maximized", "set_minimized",
                              "set_fullscreen")}
        geometries = set(client.requests("xdg_surface", "set_window_geometry"))
        expected = {"set_min_size": [WINDOW], "set_max_size": [WINDOW], "set_maximized": [],
                    "set_minimized": [], "set_fullscreen": []}
        if asked != expected or geometries != {(0, 0) + WINDOW}:
            raise Failure(f"asked the compositor {asked}, window geometries {geometries}; "
                          f"expected {expected} and only {(0, 0) + WINDOW}")
        extents = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        if (extents.width, extents.height) != WINDOW:
            raise Failure(f"the window is {extents.width}x{extents.height}, expected {WINDOW}")

        # The buttons are the frame's three and the close box: no other to
        # maximise or minimise. The close box ends the program.
        buttons = {button.name: button for button in buttons_of(frame)}
        if set(buttons) != {"연결", "연결종료", "종료", CLOSE_BOX}:
            raise Failure(f"the window's buttons are {sorted(buttons)}")
        press(buttons[CLOSE_BOX])
        client.wait_exit()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, shots = sys.argv[1], sys.argv[2]
    if not shutil.which("weston"):
        print("No weston: the Wayland test is skipped (scripts/setup --for-tests installs it).")
        sys.exit(SKIP)
    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        print("No Qt Wayland platform (qt6-wayland): the Wayland test is skipped "
              "(scripts/setup installs it).")
        sys.exit(SKIP)
    os.makedirs(shots, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="zarp-wayland-e2e-")
    try:
        weston = Weston(logs)
    except (Failure, OSError) as error:
        print(f"weston could not be started, so the Wayland test is skipped: {error}")
        sys.exit(SKIP)
    try:
        run_scenarios([("fixed window on weston",
                        lambda: fixed_window_on_weston(binary, shots, logs, weston))],
                      (Failure, subprocess.SubprocessError, OSError, GLib.Error))
    finally:
        weston.stop()


if __name__ == "__main__":
    main()
