"""The desktop smoke test of the Windows program, under Wine in an X server.

Installs build-windows/zarp-chat-*-win64.exe silently into the Wine prefix,
starts the installed zarp-chat.exe (so that it runs with what the installer
brought, not with the build's libraries), and drives it with xdotool as a
person would: it connects to a peer on 127.0.0.1, shows a UTF-8 and a code
page 949 greeting (seen in its screenshots), sends a pasted Hangul
line with the right bytes in each encoding, notices the server's close, and
reports a refused port; then it quits and is uninstalled silently.
Screenshots go to build-windows/e2e-shots/.

Run by scripts/windows/wine-session (WINEPREFIX, DISPLAY and the Wine server
set up). Each step prints PASS or FAIL and a line of figures; every wait is
bounded.
"""

import glob
import os
import socket
import subprocess
import sys
import time

BUILD = sys.argv[1]
SHOTS = os.path.join(BUILD, "e2e-shots")
PREFIX = os.environ["WINEPREFIX"]
TIMEOUT = 20.0
POLL = 0.02
WATCHDOG_MS = 50
UTF8_GREETING = "안녕하세요, UTF-8 손님!\r\n"
CP949_GREETING = "어서 오세요, 옛 서버입니다\r\n"
PASTED = "붙여넣은 한글 한 줄"

results = []


def step(name, ok, detail=""):
    results.append(ok)
    line = f"{'PASS' if ok else 'FAIL'} {name}" + (f": {detail}" if detail else "")
    print(line, flush=True)
    return ok


def wait_for(condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(POLL)
    return condition()


def run(*command, timeout=TIMEOUT, **kwargs):
    return subprocess.run(command, timeout=timeout, capture_output=True, **kwargs)


def wine(*arguments, timeout=120):
    # No pipes: services that the first Wine program starts would inherit
    # them and hold them open.
    return subprocess.run(["wine", *arguments], timeout=timeout,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def key(*keys):
    run("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text):
    run("xdotool", "type", "--clearmodifiers", "--delay", "20", text)


def shot(name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name)
    run("import", "-window", "root", path)
    return path


def set_clipboard(text):
    # xclip keeps serving the selection in the background until another
    # program takes it (or the X server ends); its output goes nowhere, so
    # that it holds no pipe of this test open.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)


def geometry(window):
    shell = run("xdotool", "getwindowgeometry", "--shell", window).stdout.decode()
    values = dict(line.split("=") for line in shell.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


# The insides of the transcript's first two rows, in the fixed-size window's
# pixels at 96 dpi: left, top, right, bottom (the box's frame is at 8).
FIRST_ROW = (12, 11, 450, 20)
SECOND_ROW = (12, 24, 450, 33)


def darkest(window, row):
    """How dark the darkest channel of a pixel in a row of the transcript
    is, from 0 (black) to 1 (white): text shows as dark pixels on its box."""
    x, y, _, _ = geometry(window)
    left, top, right, bottom = row
    crop = f"{right - left}x{bottom - top}+{x + left}+{y + top}"
    # A binary PPM: "P6", width, height and 255, each followed by one
    # white-space byte, then three bytes a pixel.
    picture = run("import", "-window", "root", "-crop", crop, "ppm:-").stdout
    at = 0
    for _ in range(4):
        while at < len(picture) and picture[at:at + 1].isspace():
            at += 1
        while at < len(picture) and not picture[at:at + 1].isspace():
            at += 1
    pixels = picture[at + 1:]
    return min(pixels) / 255 if picture.startswith(b"P6") and pixels else 1.0


def shows_text(window, row=FIRST_ROW):
    """Whether text comes to show in that row of the transcript. What it
    reads is for a person to see in the screenshot: under Wine, neither the
    accessibility bus nor a copy from the transcript reaches this side."""
    return wait_for(lambda: darkest(window, row) < 0.5, timeout=10)


def is_empty(window):
    return wait_for(lambda: darkest(window, FIRST_ROW) > 0.9, timeout=10)


class Peer:
    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(TIMEOUT)
        self.port = self.listener.getsockname()[1]
        self.client = None

    def accept(self):
        self.client, _ = self.listener.accept()
        self.client.settimeout(TIMEOUT)
        self.client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def expect(self, data):
        received = b""
        deadline = time.monotonic() + TIMEOUT
        while len(received) < len(data) and time.monotonic() < deadline:
            chunk = self.client.recv(4096)
            if not chunk:
                break
            received += chunk
        return received

    def close_and_time(self):
        """Closes normally (FIN) and times how long the client takes to
        close its side: that is when it noticed and went offline."""
        started = time.monotonic()
        self.client.shutdown(socket.SHUT_WR)
        while self.client.recv(4096):
            pass
        elapsed = time.monotonic() - started
        self.client.close()
        return elapsed * 1000


def installed_dir():
    found = glob.glob(os.path.join(PREFIX, "drive_c/users/*/AppData/Local/Programs/Zarp chatting"))
    return found[0] if found else None


def start_menu_entry():
    return glob.glob(os.path.join(
        PREFIX, "drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zarp chatting.lnk"))


def window_id():
    result = run("xdotool", "search", "--onlyvisible", "--name", "^Zarp chatting$")
    ids = result.stdout.split()
    return ids[0].decode() if ids else None


def connect(peer, port):
    """From the host field (where the focus is in Offline mode): the port,
    then the connect button."""
    key("Tab")
    key("ctrl+a")
    type_text(str(port))
    key("Tab")
    key("space")
    if peer is not None:
        peer.accept()


def main():
    installers = glob.glob(os.path.join(BUILD, "zarp-chat-*-win64.exe"))
    if not step("installer built", len(installers) == 1, ", ".join(installers)):
        return
    started = time.monotonic()
    installed = wine(installers[0], "/S")
    folder = wait_for(installed_dir, timeout=30)
    needed = ["zarp-chat.exe", "qt.conf", "Qt6Core.dll", "plugins/platforms/qwindows.dll",
              "translations/qtbase_ko.qm", "fonts/NanumGothicCoding.ttf",
              "fonts/NanumGothicCoding-LICENSE.txt", "uninstall.exe"]
    missing = [name for name in needed if not folder or not os.path.exists(os.path.join(folder, name))]
    step("installs silently", installed.returncode == 0 and not missing and bool(start_menu_entry()),
         f"{time.monotonic() - started:.1f} s, missing {missing or 'nothing'}")
    if missing:
        return

    started = time.monotonic()
    program = subprocess.Popen(["wine", os.path.join(folder, "zarp-chat.exe")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for(window_id, timeout=60)
        if not step("window shows", window is not None, f"{time.monotonic() - started:.1f} s"):
            return
        run("xdotool", "windowfocus", "--sync", window)
        time.sleep(0.5)  # the first paint
        shot("windows-start.png")

        # UTF-8: a greeting shown, a pasted line sent as UTF-8.
        peer = Peer()
        connect(peer, peer.port)
        peer.client.sendall(UTF8_GREETING.encode())
        step("shows a UTF-8 greeting", bool(shows_text(window)), shot("windows-utf8.png"))
        set_clipboard(PASTED)
        key("ctrl+v")
        key("Return")
        received = peer.expect(PASTED.encode())
        step("sends a pasted Hangul line in UTF-8", received == PASTED.encode(), repr(received))
        closed = peer.close_and_time()
        # Qt closes the socket at once; the watchdog returns the window to
        # Offline mode at its next tick, which the next connect relies on.
        step("notices the server's close", closed <= WATCHDOG_MS,
             f"its end closed {closed:.1f} ms after the server's (watchdog {WATCHDOG_MS} ms)")

        # Code page 949: the same on a server that speaks it.
        peer = Peer()
        time.sleep(0.2)  # Offline mode's focus
        connect(peer, peer.port)
        step("empties the transcript on connecting", bool(is_empty(window)))
        peer.client.sendall(CP949_GREETING.encode("cp949"))
        step("shows a code page 949 greeting", bool(shows_text(window)), shot("windows-cp949.png"))
        set_clipboard(PASTED)
        key("ctrl+v")
        key("Return")
        received = peer.expect(PASTED.encode("cp949"))
        step("sends a pasted Hangul line in code page 949", received == PASTED.encode("cp949"), repr(received))
        closed = peer.close_and_time()
        step("notices the server's close again", closed <= WATCHDOG_MS, f"{closed:.1f} ms")

        # A refused port: bound, never listening.
        held = socket.socket()
        held.bind(("127.0.0.1", 0))
        time.sleep(0.2)
        connect(None, held.getsockname()[1])
        step("reports a refused port below the greeting", bool(shows_text(window, SECOND_ROW)),
             shot("windows-refused.png"))
        held.close()

        # The exit button: Tab from the host field to 연결, 연결종료 (disabled), 종료.
        key("Tab", "Tab", "Tab")
        key("space")
        try:
            program.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        step("quits by its exit button", program.poll() is not None)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(timeout=TIMEOUT)

    # NSIS's uninstaller runs a copy of itself and returns at once.
    started = time.monotonic()
    wine(os.path.join(folder, "uninstall.exe"), "/S")
    gone = wait_for(lambda: not os.path.exists(folder) and not start_menu_entry(), timeout=30)
    key_left = wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZarpChatting")
    step("uninstalls silently and leaves nothing", gone and key_left.returncode != 0,
         f"{time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # a step that could not even run
        step("smoke test ran to its end", False, repr(error))
    sys.exit(0 if results and all(results) else 1)
