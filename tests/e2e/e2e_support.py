"""What the desktop test drivers of this folder share.

The real zarp-chat started and stopped, found on the accessibility bus and
in the X server, read the way a screen reader reads it (AT-SPI) and driven
the way a person drives it (xdotool); a chat peer on 127.0.0.1; ports held
for peers that bind them themselves; screenshots; bounded polling for every
wait; and the runner of a driver's scenarios.

Not a driver itself: the drivers beside it import it. Needs Python's
standard library, pyatspi, xdotool and ImageMagick's import.
"""

import os
import re
import socket
import subprocess
import sys
import time
from contextlib import contextmanager

import pyatspi
from gi.repository import GLib

TIMEOUT = 10.0
# A program's start: its first registration starts the accessibility bus
# (and, for the input-method test, beside a starting ibus), which on a loaded
# machine has been seen to take longer than an ordinary step.
START_TIMEOUT = 30.0
START_ATTEMPTS = 3
POLL = 0.02
# Held while an X server of the tests starts and looks for a free display
# (scripts/with-xvfb takes it too): see attention_e2e's PrivateDesktop.
XVFB_START_LOCK = f"/tmp/zarp-xvfb-start-{os.getuid()}.lock"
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


def role(node):
    """What AT-SPI tells a screen reader `node` is, as the role's constant
    (ROLE_PUSH_BUTTON, printed so): the role's display name is no good for
    that, at-spi2-core 2.53 renamed "push button" to "button"."""
    return pyatspi.Role(node.getRole())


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


class HeldPort:
    """A port on 127.0.0.1 that this process keeps bound, and so no other
    program's listener or outgoing connection gets, until `release()`.

    The socket never listens: a connection to the port is refused. It is
    bound with SO_REUSEADDR, so a peer that sets the same option (ncat does)
    can bind the port and listen on it while it is held: Linux lets two such
    sockets share a port as long as neither listens. So there is no moment
    between choosing the port and the peer's bind when another program can
    take it.
    """

    def __init__(self):
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]

    def release(self):
        self.socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.release()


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
        env = self._environment()
        env.update(extra_env or {})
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
        self.window = wait_for(self._find_window, f"{tag}'s window")
        self.controls = wait_for(self._find_controls, f"{tag}'s controls")

    def _environment(self):
        """The program's environment: in the X server, its accessibility on."""
        return dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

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

    def go_online(self, peer):
        """Connects to the peer by the port field and 연결, and waits until
        the peer has the connection and the window shows Online mode."""
        self.connect_to(peer.port)
        peer.accept()
        self.wait_online()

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

    def printed(self):
        """What the program wrote on its standard error."""
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def check_quiet(self):
        said = self.printed()
        if said.strip():
            raise Failure(f"{self.tag} printed on start-up or while running:\n{said}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)
        self.stderr.close()


@contextmanager
def peer_and_client(binary, log_dir, tag, extra_env=None, kind=Client):
    """A fresh peer and a started client (of class `kind`), both ended
    however the block ends."""
    peer = Peer()
    client = None
    try:
        client = kind(binary, log_dir, tag, extra_env)
        yield peer, client
    finally:
        if client:
            client.kill()
        peer.close()


def luminance(rgb):
    """WCAG's relative luminance of an sRGB colour of 8-bit channels."""
    def linear(channel):
        v = channel / 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(c) for c in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(a, b):
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def text_contrast(box):
    """What the eye gets of the text drawn in a box of the screen (desktop
    coordinates, x, y, width, height): the background (the box's commonest
    colour) and, of the text's pixels, antialiased strokes and all, the one
    of most contrast against it, with its contrast ratio."""
    x, y, width, height = box
    pixels = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                             "-depth", "8", "rgb:-"], check=True, timeout=TIMEOUT,
                            capture_output=True).stdout
    counts = {}
    for i in range(0, len(pixels) - 2, 3):
        colour = tuple(pixels[i:i + 3])
        counts[colour] = counts.get(colour, 0) + 1
    background = max(counts, key=counts.get)
    ink = {colour: count for colour, count in counts.items() if colour != background}
    if not ink:
        raise Failure(f"no text drawn in the box {box}")
    strongest = max(ink, key=lambda colour: contrast(colour, background))
    return {"background": background, "strongest": (strongest, contrast(strongest, background))}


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
