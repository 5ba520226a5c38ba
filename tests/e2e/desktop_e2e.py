#!/usr/bin/python3
"""Drives the real zarp-chat in a real X server the way a person does.

Keys and clicks go in through xdotool; what the window shows is read the way
a screen reader reads it, over AT-SPI; what goes over the wire is read by a
peer on 127.0.0.1. Every wait polls a condition with a deadline. Screenshots
of each mode are saved for a person to look at.

Usage: desktop_e2e.py PATH/TO/zarp-chat SHOT_DIR
Needs DISPLAY, a D-Bus session bus (dbus-run-session) and the accessibility
bus of at-spi2-core; Python's standard library and pyatspi only, and xclip
to read the selections.
"""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 10.0
# A program's start: its first registration starts the accessibility bus
# (and, for the input-method test, beside a starting ibus), which on a loaded
# machine has been seen to take longer than an ordinary step.
START_TIMEOUT = 30.0
START_ATTEMPTS = 3
POLL = 0.02
HEADING = "### 다음과 같은 소켓 에러가 발생했습니다. ###"

# The controls by their accessible names, which the window gives them in Korean.
TRANSCRIPT = "대화 내용"
INPUT = "보낼 글"
HOST = "서버 주소"
PORT = "서버 포트"
CONNECT = "연결"
DISCONNECT = "연결종료"
EXIT = "종료"
CONTROLS = (TRANSCRIPT, INPUT, HOST, PORT, CONNECT, DISCONNECT, EXIT)


class Failure(Exception):
    pass


def pump():
    """Lets AT-SPI deliver what it has queued (events, cache updates)."""
    context = GLib.MainContext.default()
    for _ in range(100):
        if not context.iteration(False):
            break


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    last = None
    while True:
        pump()
        try:
            last = condition()
        except GLib.Error:
            last = None  # the accessible went away or is not there yet
        if last:
            return last
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def run(*command, timeout=TIMEOUT):
    return subprocess.run(command, check=True, timeout=timeout,
                          capture_output=True, text=True).stdout


def xdo(*args):
    run("xdotool", *args)


def pointer_to(x, y):
    """Moves the pointer to screen coordinates and waits until it is there.

    Not `mousemove --sync`: it waits for the pointer to leave where it was,
    and so hangs when it is at the target already.
    """
    xdo("mousemove", str(x), str(y))
    wait_for(lambda: f"X={x}" in (here := run("xdotool", "getmouselocation", "--shell").split())
             and f"Y={y}" in here, f"the pointer at {x},{y}")


def free_port():
    """A port on 127.0.0.1 that nothing listens on (bound once, then freed)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Peer:
    """The chat server: one listening socket on 127.0.0.1, one client at a time."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.setblocking(False)
        self.port = self.server.getsockname()[1]
        self.conn = None
        self.data = b""
        self.closed = False

    def accept(self):
        def accepted():
            try:
                self.conn, _ = self.server.accept()
            except BlockingIOError:
                return False
            self.conn.setblocking(False)
            return True
        wait_for(accepted, "the client to connect to the peer")

    def _read(self):
        try:
            chunk = self.conn.recv(65536)
        except BlockingIOError:
            return
        if chunk:
            self.data += chunk
        else:
            self.closed = True

    def send(self, data):
        self.conn.sendall(data)

    def expect(self, data):
        """Waits until exactly `data` has come since the last expect."""
        def arrived():
            self._read()
            return len(self.data) >= len(data)
        wait_for(arrived, f"the peer to receive {data!r}")
        got, self.data = self.data, b""
        if got != data:
            raise Failure(f"peer received {got!r}, expected exactly {data!r}")

    def wait_closed(self):
        def closed():
            self._read()
            return self.closed
        wait_for(closed, "the client to close the connection")

    def close(self):
        if self.conn:
            self.conn.close()
        self.server.close()


class Client:
    """One running zarp-chat, seen through AT-SPI and its X window."""

    def __init__(self, binary, log_dir, tag, extra_env=None):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **(extra_env or {}))
        self.tag = tag
        self.stderr_path = os.path.join(log_dir, f"{tag}.stderr")
        # Beside a starting ibus, the X server has now and then (about one
        # start in five, never otherwise) refused the program's connection:
        # it prints "could not connect to display" and ends. That is the test
        # machine's, not the program's, so such a start is tried again.
        for attempt in range(1, START_ATTEMPTS + 1):
            self.stderr = open(self.stderr_path, "w+b")
            self.process = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=self.stderr)
            try:
                self.app = wait_for(self._find_app, f"{tag} to appear on the accessibility bus",
                                    timeout=START_TIMEOUT)
                break
            except Failure as failure:
                condition = self._condition()
                if attempt == START_ATTEMPTS or "could not connect to display" not in condition:
                    raise Failure(f"{failure} ({condition})") from None
                print(f"note: {tag} could not connect to the X server; starting it again")
                self.stderr.close()
        self.window = wait_for(self._find_window, f"{tag}'s X window")
        self.controls = wait_for(self._find_controls, f"{tag}'s controls")

    def _condition(self):
        """What became of the process, for a failure's message."""
        code = self.process.poll()
        self.stderr.seek(0)
        said = self.stderr.read().decode("utf-8", "replace").strip()[-2000:]
        state = "still running" if code is None else f"ended with exit code {code}"
        return f"{self.tag} {state}; it printed: {said!r}"

    def _find_app(self):
        if self.process.poll() is not None:
            raise Failure(f"{self.tag} ended before it appeared on the accessibility bus")
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def _find_window(self):
        try:
            ids = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                      "--name", "^Zarp chatting$").split()
        except subprocess.CalledProcessError:
            return None  # nothing found yet
        return ids[0] if ids else None

    def _find_controls(self):
        found = {}

        def walk(node, depth):
            if node is None or depth > 8:
                return
            if node.name in CONTROLS and node.name not in found:
                found[node.name] = node
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        walk(self.app, 0)
        return found if len(found) == len(CONTROLS) else None

    # --- reading the window as a screen reader does -----------------------

    def has(self, name, state):
        return self.controls[name].getState().contains(state)

    def enabled(self, name):
        return self.has(name, pyatspi.STATE_ENABLED)

    def focus(self):
        focused = [n for n in CONTROLS if self.has(n, pyatspi.STATE_FOCUSED)]
        return focused[0] if len(focused) == 1 else None

    def text(self, name):
        return self.controls[name].queryText().getText(0, -1)

    def online(self):
        return self.enabled(DISCONNECT) and not self.enabled(CONNECT)

    def wait_focus(self, name, why):
        wait_for(lambda: self.focus() == name, f"the focus on {name} ({why}); it is on {self.focus()}")

    def wait_text(self, name, expected):
        wait_for(lambda: self.text(name) == expected,
                 f"{name} to read {expected!r}; it reads {self.text(name)!r}")

    # --- acting as a person does ------------------------------------------

    def click(self, name):
        box = self.controls[name].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pointer_to(box.x + box.width // 2, box.y + box.height // 2)
        xdo("click", "1")

    def click_at(self, x, y):
        """A click at window coordinates, for when the layout itself is what is tested."""
        origin = run("xdotool", "getwindowgeometry", "--shell", self.window).split()
        place = dict(item.split("=", 1) for item in origin)
        pointer_to(int(place["X"]) + x, int(place["Y"]) + y)
        xdo("click", "1")

    @staticmethod
    def key(*keys):
        xdo("key", "--delay", "40", *keys)

    @staticmethod
    def type(text):
        xdo("type", "--delay", "40", "--", text)

    def set_field(self, name, value):
        self.click(name)
        self.wait_focus(name, "clicked into it")
        self.key("ctrl+a")
        self.type(value)
        self.wait_text(name, value)

    def connect_to(self, port):
        self.set_field(PORT, str(port))
        self.click(CONNECT)

    def wait_online(self):
        wait_for(self.online, f"{self.tag} to go online")
        self.wait_focus(INPUT, "online mode puts it in the input line")

    def wait_offline(self):
        wait_for(lambda: not self.online() and self.enabled(HOST)
                 and not self.enabled(INPUT) and not self.enabled(TRANSCRIPT),
                 f"{self.tag} to return to offline mode")

    def send_line(self, line):
        """Types the line into the input line, checks that it reads so, then Enter."""
        self.type_checked(INPUT, line)
        self.key("Return")

    def type_checked(self, name, text):
        """Types the text at the end of the field, one character at a time
        where the keyboard map lacks it, reading each back.

        xdotool types a character missing from the keyboard map (Hangul) by
        mapping it to a spare key for a moment. A window starved of CPU reads
        the map only after it has changed again, and takes the key for
        another character or for none. So each such character is read back,
        taken back with BackSpace when it came out wrong, and typed again
        (at most five times); runs of ASCII, which the map always has, go in
        one piece.
        """
        expected = self.text(name)
        for piece in re.findall(r"[ -~]+|[^ -~]", text):
            for attempt in range(5):
                self.type(piece)
                if piece.isascii():
                    self.wait_text(name, expected + piece)
                    break
                try:
                    wait_for(lambda: len(self.text(name)) > len(expected), f"{piece!r} in {name}", timeout=3)
                except Failure:
                    pass  # taken for no character at all
                got = self.text(name)
                if got == expected + piece:
                    break
                print(f"note: {self.tag}'s {name} read {got!r} after typing {piece!r}; typing it again")
                if len(got) > len(expected):
                    self.key(*["BackSpace"] * (len(got) - len(expected)))
                self.wait_text(name, expected)
            else:
                raise Failure(f"{name} would not take {piece!r} in five tries")
            expected += piece

    def shot(self, path):
        run("import", "-window", self.window, path)
        print(f"screenshot: {path}")

    def move(self, x, y):
        xdo("windowmove", "--sync", self.window, str(x), str(y))

    def quit(self):
        self.click(EXIT)
        self.wait_exit(click_again=lambda: self.click(EXIT))

    def wait_exit(self, click_again=None):
        """Waits for the program to end after its 종료 was clicked.

        On a machine so busy that the X server and the program are starved,
        ending (the accessibility bridge says goodbye over D-Bus) can take
        longer than one TIMEOUT, and a click can reach the window before it
        is the one under the pointer. So: a second click when the window is
        still there after one TIMEOUT, and three more to end.
        """
        try:
            code = self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            if click_again is not None and self._find_window():
                print(f"note: {self.tag} still runs {TIMEOUT:.0f} s after 종료; clicking it again")
                click_again()
            try:
                code = self.process.wait(3 * TIMEOUT)
            except subprocess.TimeoutExpired:
                shown = "still shown" if self._find_window() else "gone"
                raise Failure(f"{self.tag} did not end after 종료 (its window {shown})")
        if code != 0:
            raise Failure(f"{self.tag} ended with exit code {code}")
        self.check_quiet()

    def check_quiet(self):
        self.stderr.seek(0)
        said = self.stderr.read().decode("utf-8", "replace")
        if said.strip():
            raise Failure(f"{self.tag} printed on start-up or while running:\n{said}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)
        self.stderr.close()


class TextEvents:
    """What a screen reader hears: text inserted, per accessible name."""

    def __init__(self):
        self.inserted = []
        pyatspi.Registry.registerEventListener(self._on_insert, "object:text-changed:insert")

    def _on_insert(self, event):
        self.inserted.append((event.source.name, event.any_data))

    def heard(self, name, text):
        return any(n == name and text in t for n, t in self.inserted)


# --- the scenarios ------------------------------------------------------------

def check_roles(client):
    """What a screen reader is told each control is, besides its name."""
    roles = {name: client.controls[name].getRoleName() for name in CONTROLS}
    expected = {TRANSCRIPT: "text", INPUT: "text", HOST: "text", PORT: "text",
                CONNECT: "push button", DISCONNECT: "push button", EXIT: "push button"}
    if roles != expected:
        raise Failure(f"roles over AT-SPI are {roles}, expected {expected}")
    transcript = client.controls[TRANSCRIPT].getState()
    if not (transcript.contains(pyatspi.STATE_READ_ONLY)
            and transcript.contains(pyatspi.STATE_MULTI_LINE)
            and not transcript.contains(pyatspi.STATE_EDITABLE)):
        raise Failure("the transcript is not read-only multi-line text over AT-SPI")
    if any(not client.controls[name].description for name in CONTROLS):
        raise Failure("a control has no accessible description")


def worked_exchange(binary, shots, logs, events):
    """One window against the test's own peer: the whole conversation by hand."""
    peer = Peer()
    client = Client(binary, logs, "exchange")
    try:
        # The window opens offline with the focus in the host field. With no
        # window manager a click activates it: one on the frame's empty
        # lower part, which takes no focus itself.
        client.click_at(580, 300)
        client.wait_focus(HOST, "the window has just opened")
        if client.text(HOST) != "127.0.0.1" or client.text(PORT) != "8040":
            raise Failure("endpoint fields do not start as 127.0.0.1 and 8040")
        client.wait_offline()
        check_roles(client)

        # Tab order, offline: host, port, connect, exit, host; Shift+Tab back.
        for expected in (PORT, CONNECT, EXIT, HOST):
            client.key("Tab")
            client.wait_focus(expected, "Tab in offline mode")
        client.key("shift+Tab")
        client.wait_focus(EXIT, "Shift+Tab from the host field")
        client.shot(os.path.join(shots, "1-offline.png"))

        client.connect_to(peer.port)
        peer.accept()
        client.wait_online()

        peer.send(b"Welcome\r\n")
        client.wait_text(TRANSCRIPT, "Welcome\r\n")
        wait_for(lambda: events.heard(TRANSCRIPT, "Welcome"),
                 "the screen reader to be told of the new transcript text")

        # A typed line reaches the peer byte for byte, with nothing added.
        client.send_line("hello")
        peer.expect(b"hello")
        client.send_line("x")
        peer.expect(b"x")

        peer.send("안녕하세요, 여러분! 한글 대화입니다.\r\n".encode())
        client.wait_text(TRANSCRIPT, "Welcome\r\n안녕하세요, 여러분! 한글 대화입니다.\r\n")

        # Tab order, online: input, disconnect, exit, and by way of the
        # transcript back to the input line.
        for expected in (DISCONNECT, EXIT, INPUT):
            client.key("Tab")
            client.wait_focus(expected, "Tab in online mode")

        # A click into the transcript leaves the focus in the input line:
        # keys typed right after the click go out as a line.
        box = client.controls[TRANSCRIPT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pointer_to(box.x + box.width // 3, box.y + box.height // 2)
        xdo("click", "1")
        client.send_line("after click")
        peer.expect(b"after click")
        client.wait_focus(INPUT, "a click into the transcript")
        client.shot(os.path.join(shots, "2-online.png"))

        # " /cls " empties the transcript and sends nothing.
        client.send_line(" /cls ")
        client.wait_text(TRANSCRIPT, "")
        client.send_line("m")
        peer.expect(b"m")

        # The close order returns the window to offline mode; the transcript stays.
        peer.send("잘 가요\r\n".encode())
        client.wait_text(TRANSCRIPT, "잘 가요\r\n")
        peer.send(b"/X")
        client.wait_offline()
        peer.wait_closed()
        client.wait_focus(HOST, "offline mode puts it in the host field")
        client.shot(os.path.join(shots, "3-offline-after-close-order.png"))

        # A refused connection: the report is in the transcript, still offline.
        client.connect_to(free_port())
        wait_for(lambda: HEADING in client.text(TRANSCRIPT),
                 "the socket error report in the transcript")
        client.wait_offline()
        client.shot(os.path.join(shots, "4-refused.png"))
        report = client.text(TRANSCRIPT)
        print("transcript after the refused connection:\n" + report)

        client.quit()
    finally:
        client.kill()
        peer.close()


def two_windows_through_a_relay(binary, shots, logs):
    """Two windows in one ncat chat room: a line typed in one shows in the other."""
    port = free_port()
    relay = subprocess.Popen(["ncat", "-l", "127.0.0.1", str(port), "-k", "--broker"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    clients = []
    try:
        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_for(listening, "ncat to listen")

        left = Client(binary, logs, "left")
        clients.append(left)
        right = Client(binary, logs, "right")
        clients.append(right)
        right.move(660, 0)
        wait_for(lambda: right.controls[HOST].queryComponent()
                 .getExtents(pyatspi.DESKTOP_COORDS).x >= 660, "the right window to move")

        for client in (left, right):
            client.connect_to(port)
            client.wait_online()

        left.click(INPUT)
        left.wait_focus(INPUT, "clicked into it")
        left.send_line("왼쪽에서 hello")
        right.wait_text(TRANSCRIPT, "왼쪽에서 hello")
        right.click(INPUT)
        right.wait_focus(INPUT, "clicked into it")
        right.send_line("오른쪽에서 hi")
        left.wait_text(TRANSCRIPT, "오른쪽에서 hi")
        run("import", "-window", "root", "-crop", "1320x450+0+0", "+repage",
            os.path.join(shots, "5-two-windows.png"))
        print(f"screenshot: {os.path.join(shots, '5-two-windows.png')}")
        for client in clients:
            client.quit()
    finally:
        for client in clients:
            client.kill()
        relay.kill()
        relay.wait(TIMEOUT)


def double_scale(binary, shots, logs):
    """At a device pixel ratio of 2 the window is twice the size, all of it in view."""
    peer = Peer()
    client = Client(binary, logs, "scale2", {"QT_SCALE_FACTOR": "2"})
    try:
        geometry = run("xdotool", "getwindowgeometry", client.window)
        if "1290x870" not in geometry:
            raise Failure(f"window at scale 2 is not 1290x870:\n{geometry}")
        # The port field, by where the layout puts it (twice 525+8+48, 40+10).
        client.click_at(1162, 100)
        client.wait_focus(PORT, "a click where the port field is drawn")
        client.key("ctrl+a")
        client.type(str(peer.port))
        client.wait_text(PORT, str(peer.port))
        client.key("Tab", "space")
        peer.accept()
        client.wait_online()
        peer.send("Welcome\r\n두 배로 키운 화면에서도 한글이 잘 보입니다.\r\n".encode())
        client.wait_text(TRANSCRIPT, "Welcome\r\n두 배로 키운 화면에서도 한글이 잘 보입니다.\r\n")
        client.shot(os.path.join(shots, "6-scale-2.png"))
        client.click_at(1162, 246)  # 종료, twice 525+8+48, 112+11
        client.wait_exit()
    finally:
        client.kill()
        peer.close()


def selection_with_the_mouse(binary, shots, logs):
    """Selecting in the transcript with the mouse: PRIMARY at once, the
    clipboard by Ctrl+C in the input line, which keeps the focus."""
    peer = Peer()
    client = Client(binary, logs, "selection")
    try:
        client.connect_to(peer.port)
        peer.accept()
        client.wait_online()
        first, second = "첫 줄 first line", "선택할 말: hello-world 안녕"
        peer.send(f"{first}\r\n{second}\r\n".encode())
        client.wait_text(TRANSCRIPT, f"{first}\r\n{second}\r\n")
        box = client.controls[TRANSCRIPT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        row = (box.x + 8, box.y + 8)  # inside the first character of the first row

        def xclip(selection):
            return run("xclip", "-o", "-selection", selection)

        # A triple click selects the line, which becomes PRIMARY at once.
        xdo("mousemove", "--sync", str(row[0]), str(row[1]), "click", "--repeat", "3", "--delay", "60", "1")
        wait_for(lambda: xclip("primary") == first, f"PRIMARY to hold {first!r}; it holds {xclip('primary')!r}")
        client.wait_focus(INPUT, "selecting leaves the focus in the input line")

        # A drag from there to the far end of the second row.
        xdo("mousemove", "--sync", str(row[0] - 6), str(row[1]), "mousedown", "1")
        xdo("mousemove", "--sync", str(box.x + box.width // 2), str(row[1] + 6))
        xdo("mousemove", "--sync", str(box.x + box.width - 30), str(row[1] + 12), "mouseup", "1")
        both = f"{first}\n{second}"
        wait_for(lambda: xclip("primary") == both, f"PRIMARY to hold both rows; it holds {xclip('primary')!r}")
        text = client.controls[TRANSCRIPT].queryText()
        if text.getNSelections() != 1:
            raise Failure("the screen reader is not told of the selection")
        client.shot(os.path.join(shots, "7-selection.png"))

        # Ctrl+C in the input line copies the transcript's selection, and
        # what is typed next still goes out as a line.
        client.key("ctrl+c")
        wait_for(lambda: xclip("clipboard") == both, f"the clipboard to hold both rows; it holds {xclip('clipboard')!r}")
        client.send_line("typed after selecting")
        peer.expect(b"typed after selecting")
        client.wait_focus(INPUT, "Ctrl+C and typing in the input line")
        client.quit()
    finally:
        client.kill()
        peer.close()


def end_process(process):
    """Ends a helper process: politely, and for sure after one timeout."""
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(TIMEOUT)


def run_scenarios(scenarios, failures=(Failure, subprocess.SubprocessError, OSError)):
    """Runs each (name, scenario) on its own, so that one failure hides no
    other, prints the count in the form ctest's log readers know, and exits."""
    failed = 0
    for name, scenario in scenarios:
        try:
            scenario()
            print(f"PASS: {name}")
        except failures as error:
            failed += 1
            print(f"FAIL: {name}: {error}")
    print(f"{len(scenarios) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="zarp-e2e-")
    events = TextEvents()
    scenarios = [
        ("worked exchange", lambda: worked_exchange(binary, shots, logs, events)),
        ("two windows through a relay", lambda: two_windows_through_a_relay(binary, shots, logs)),
        ("double scale", lambda: double_scale(binary, shots, logs)),
        ("selection with the mouse", lambda: selection_with_the_mouse(binary, shots, logs)),
    ]
    run_scenarios(scenarios)


if __name__ == "__main__":
    main()
