#!/usr/bin/python3
"""The real zarp-chat on Wayland: weston's headless compositor, Qt's Wayland platform.

Weston runs with its headless backend and the pixman renderer, so it needs
no screen and no GPU; the program joins it with QT_QPA_PLATFORM=wayland and
no X server to fall back on. It is read over AT-SPI and driven through
AT-SPI's actions and editable text (xdotool has no Wayland); what it asks of
the compositor is read from its own protocol log (WAYLAND_DEBUG): its size
limits, its window geometry, and whether it ever asks to be maximised or
minimised. A peer on 127.0.0.1 is the chat server.

Where sway is installed, the program asks for attention there too: sway,
headless as weston, offers xdg-activation, which weston does not, and tells
over its IPC which window has the focus and which is marked urgent. A
second window (weston-simple-shm) takes the focus as a person switching
windows would. ZARP_QT_VERSION, the Qt the program was built with, says
what to expect: Qt 6.8 asks through xdg-activation, Qt 6.4 asks nothing.

Usage: wayland_e2e.py PATH/TO/zarp-chat SHOT_DIR
Exit 77, saying why, where weston or Qt's Wayland platform is missing or
weston does not start.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

from e2e_support import (CONNECT, PORT, START_TIMEOUT, TRANSCRIPT, Client, Failure,
                         end_process, peer_and_client, role, run, run_scenarios, wait_for)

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

# How long a window is watched for a mark that should not come: far longer
# than sway takes to mark it when it should.
QUIET_SPELL = 1.0

# A request of the client in its WAYLAND_DEBUG log. libwayland 1.21 writes
# "[1234.567]  -> xdg_toplevel@14.set_min_size(645, 465)"; 1.23 names the
# event queue and writes "#" before the object's id:
# "[1234.567] {Default Queue}  -> xdg_toplevel#14.set_min_size(645, 465)".
REQUEST = re.compile(r"^\[\s*[\d.]+\]\s+(?:\{[^}]*\}\s+)?-> (\w+)[@#]\d+\.(\w+)\((.*)\)$")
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


class Sway:
    """sway with its headless backend and no Xwayland, on the first free
    wayland-N socket in XDG_RUNTIME_DIR, its IPC socket beside it."""

    def __init__(self, logs):
        runtime = os.environ["XDG_RUNTIME_DIR"]
        self.log = open(os.path.join(logs, "sway.log"), "w+b")
        config = os.path.join(logs, "sway.config")
        with open(config, "w") as file:
            file.write("xwayland disable\n")
        env = dict(os.environ, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1")
        # Not a client of another compositor, and no X server.
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        taken = set(glob.glob(os.path.join(runtime, "wayland-*")))
        self.process = subprocess.Popen(["sway", "--config", config], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

        def listening():
            if self.process.poll() is not None:
                raise Failure(f"sway ended with exit code {self.process.returncode}: {self.said()}")
            sockets = [path for path in glob.glob(os.path.join(runtime, "wayland-*"))
                       if path not in taken and not path.endswith(".lock")]
            ipc = glob.glob(os.path.join(runtime, f"sway-ipc.*.{self.process.pid}.sock"))
            return (os.path.basename(sockets[0]), ipc[0]) if sockets and ipc else None
        try:
            self.socket, self.ipc = wait_for(listening, "sway to listen on its sockets",
                                             timeout=START_TIMEOUT)
        except Failure:
            self.stop()
            raise

    def said(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace").strip()[-1500:]

    def windows(self):
        """Each client window by its process: (has the focus, marked urgent)."""
        found = {}

        def walk(node, depth):
            if node.get("pid") is not None:
                found[node["pid"]] = (node.get("focused", False), node.get("urgent", False))
            if depth < 8:
                for child in node.get("nodes", []) + node.get("floating_nodes", []):
                    walk(child, depth + 1)
        walk(json.loads(run("swaymsg", "--socket", self.ipc, "--raw", "--type", "get_tree")), 0)
        return found

    def focus(self, pid):
        """What a click on the window does: sway gives it the focus."""
        run("swaymsg", "--socket", self.ipc, f"[pid={pid}] focus")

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


def asks_on_wayland():
    """Whether the program's Qt asks for attention on Wayland: from 6.8 on,
    QApplication::alert asks through xdg-activation where the compositor
    offers it."""
    version = tuple(int(part) for part in os.environ.get("ZARP_QT_VERSION", "0").split(".")[:2])
    return version >= (6, 8)


def attention_on_sway(binary, logs, sway):
    """A line while another window has the focus: with Qt 6.8 the window is
    marked urgent, and neither raised nor given the focus; coming back to it
    clears the mark, and a line while it has the focus marks nothing. With
    Qt 6.4 nothing is marked."""
    with peer_and_client(binary, logs, "wayland-sway", {"WAYLAND_DISPLAY": sway.socket},
                         kind=WaylandClient) as (peer, client):
        client.controls[PORT].queryEditableText().setTextContents(str(peer.port))
        client.wait_text(PORT, str(peer.port))
        press(client.controls[CONNECT])
        peer.accept()
        wait_for(client.online, "the window to show Online mode")
        mine = client.process.pid
        other = subprocess.Popen(["weston-simple-shm"], env=dict(os.environ, WAYLAND_DISPLAY=sway.socket),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: sway.windows().get(other.pid, (False,))[0]
                     and not client.window.getState().contains(pyatspi.STATE_ACTIVE),
                     "the other window to take the focus")
            line = "다른 창에 있는 동안\r\n"
            peer.send(line.encode())
            client.wait_text(TRANSCRIPT, line)
            if asks_on_wayland():
                wait_for(lambda: sway.windows()[mine][1], "sway to mark the window urgent")
                if sway.windows()[mine][0] or not sway.windows()[other.pid][0]:
                    raise Failure(f"asking for attention moved the focus: {sway.windows()}")
            else:
                time.sleep(QUIET_SPELL)
                if sway.windows()[mine][1]:
                    raise Failure("Qt 6.4 is not known to ask on Wayland, yet the window is marked")
            print(f"a line while away: the window {'is' if sway.windows()[mine][1] else 'is not'}"
                  " marked urgent, the focus stays in the other window")

            sway.focus(mine)
            wait_for(lambda: sway.windows()[mine] == (True, False),
                     f"the mark to clear as the window has the focus: {sway.windows()[mine]}")
            line2 = "돌아온 뒤\r\n"
            peer.send(line2.encode())
            client.wait_text(TRANSCRIPT, line + line2)
            time.sleep(QUIET_SPELL)
            if sway.windows()[mine] != (True, False):
                raise Failure(f"a line while the window has the focus: {sway.windows()[mine]}")

            # The next spell away asks again.
            sway.focus(other.pid)
            wait_for(lambda: sway.windows()[other.pid][0]
                     and not client.window.getState().contains(pyatspi.STATE_ACTIVE),
                     "the other window to take the focus again")
            line3 = "다시 다른 창에서\r\n"
            peer.send(line3.encode())
            client.wait_text(TRANSCRIPT, line + line2 + line3)
            if asks_on_wayland():
                wait_for(lambda: sway.windows()[mine][1], "sway to mark the window urgent again")
        finally:
            end_process(other)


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
    scenarios = [("fixed window on weston",
                  lambda: fixed_window_on_weston(binary, shots, logs, weston))]
    sway = None
    if shutil.which("sway") and shutil.which("swaymsg") and shutil.which("weston-simple-shm"):
        try:
            sway = Sway(logs)
        except (Failure, OSError) as error:
            # sway 1.7 (Debian 12) refuses to run as root, as CI runs.
            print(f"sway could not be started, so attention on Wayland is not tried: {error}")
    else:
        print("No sway: what the window asks of a compositor with xdg-activation is not tried "
              "(scripts/setup --for-tests installs it).")
    if sway:
        scenarios.append(("attention on sway", lambda: attention_on_sway(binary, logs, sway)))
    try:
        run_scenarios(scenarios, (Failure, subprocess.SubprocessError, OSError, GLib.Error))
    finally:
        weston.stop()
        if sway:
            sway.stop()


if __name__ == "__main__":
    main()
