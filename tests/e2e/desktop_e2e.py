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
import socket
import subprocess
import sys
import tempfile

import pyatspi

from e2e_support import (CONNECT, CONTROLS, DISCONNECT, EXIT, HEADING, HOST, INPUT, PORT,
                         TIMEOUT, TRANSCRIPT, Client, Failure, HeldPort, peer_and_client,
                         pointer_to, role, run, run_scenarios, text_contrast, wait_for, xdo)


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
    roles = {name: role(client.controls[name]) for name in CONTROLS}
    expected = {TRANSCRIPT: pyatspi.ROLE_TEXT, INPUT: pyatspi.ROLE_TEXT, HOST: pyatspi.ROLE_TEXT,
                PORT: pyatspi.ROLE_TEXT, CONNECT: pyatspi.ROLE_PUSH_BUTTON,
                DISCONNECT: pyatspi.ROLE_PUSH_BUTTON, EXIT: pyatspi.ROLE_PUSH_BUTTON}
    if roles != expected:
        def named(kinds):
            return {name: str(kind) for name, kind in kinds.items()}
        raise Failure(f"roles over AT-SPI are {named(roles)}, expected {named(expected)}")
    transcript = client.controls[TRANSCRIPT].getState()
    if not (transcript.contains(pyatspi.STATE_READ_ONLY)
            and transcript.contains(pyatspi.STATE_MULTI_LINE)
            and not transcript.contains(pyatspi.STATE_EDITABLE)):
        raise Failure("the transcript is not read-only multi-line text over AT-SPI")
    if any(not client.controls[name].description for name in CONTROLS):
        raise Failure("a control has no accessible description")


def worked_exchange(binary, shots, logs, events):
    """One window against the test's own peer: the whole conversation by hand."""
    with peer_and_client(binary, logs, "exchange") as (peer, client):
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

        client.go_online(peer)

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
        offline_text_reads_clearly(client)

        # A refused connection: the report is in the transcript, still offline.
        # The port is held, bound and never listening, until the report is in.
        with HeldPort() as refusing:
            client.connect_to(refusing.port)
            wait_for(lambda: HEADING in client.text(TRANSCRIPT),
                     "the socket error report in the transcript")
        client.wait_offline()
        client.shot(os.path.join(shots, "4-refused.png"))
        report = client.text(TRANSCRIPT)
        print("transcript after the refused connection:\n" + report)

        client.quit()


# WCAG AA asks 4.5:1 of text; the disabled transcript is the history the
# user rereads after a drop, so it keeps a margin over that.
OFFLINE_CONTRAST = 5.0


def offline_text_reads_clearly(client):
    """The disabled transcript's text as a user's eye gets it: even its
    strongest pixels, the antialiased strokes of small Hangul, stand out
    from the background at OFFLINE_CONTRAST or better (inside the box's
    frame, which is not text)."""
    box = client.controls[TRANSCRIPT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    inset = 4
    seen = text_contrast((box.x + inset, box.y + inset, box.width - 2 * inset - 20,
                          box.height - 2 * inset))
    colour, ratio = seen["strongest"]
    print(f"offline transcript: its strongest text pixel #{bytes(colour).hex()} on "
          f"#{bytes(seen['background']).hex()}, {ratio:.2f}:1")
    if seen["strongest"][1] < OFFLINE_CONTRAST:
        raise Failure(f"the offline transcript's text reads at {seen['strongest'][1]:.2f}:1, "
                      f"below {OFFLINE_CONTRAST}:1")


def two_windows_through_a_relay(binary, shots, logs):
    """Two windows in one ncat chat room: a line typed in one shows in the other."""
    # Held until ncat listens on it: nothing else can take it meanwhile.
    held = HeldPort()
    port = held.port
    relay = subprocess.Popen(["ncat", "-l", "127.0.0.1", str(port), "-k", "--broker"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    clients = []
    try:
        def listening():
            if relay.poll() is not None:
                raise Failure(f"ncat ended with exit code {relay.returncode} before it listened")
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_for(listening, "ncat to listen")
        held.release()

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
        held.release()


def double_scale(binary, shots, logs):
    """At a device pixel ratio of 2 the window is twice the size, all of it in view."""
    with peer_and_client(binary, logs, "scale2", {"QT_SCALE_FACTOR": "2"}) as (peer, client):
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


def selection_with_the_mouse(binary, shots, logs):
    """Selecting in the transcript with the mouse: PRIMARY at once, the
    clipboard by Ctrl+C in the input line, which keeps the focus."""
    with peer_and_client(binary, logs, "selection") as (peer, client):
        client.go_online(peer)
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


# What a server's controls show as: pictures, and an arrow for a direction control.
CONTROL_PICTURES = {"\x00": "\u2400", "\x07": "\u2407", "\x1b": "\u241b", "\x7f": "\u2421",
                    "\u202e": "\u2190"}


def only_the_programs_fonts(logs):
    """A fontconfig file that knows only the transcript's font and the one
    the set-up installs for the pictures, whatever else this machine has."""
    dirs = set()
    for family, package in (("NanumGothicCoding", "fonts-nanum"), ("Symbola", "fonts-symbola")):
        files = [line.split(":")[0] for line in run("fc-list", family, "file").splitlines() if line]
        if not files:
            raise Failure(f"no {family} font: scripts/setup installs {package}")
        dirs.update(os.path.dirname(f) for f in files)
    path = os.path.join(logs, "fonts.conf")
    with open(path, "w") as conf:
        conf.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n')
        conf.writelines(f"  <dir>{d}</dir>\n" for d in sorted(dirs))
        conf.write(f"  <cachedir>{os.path.join(logs, 'font-cache')}</cachedir>\n</fontconfig>\n")
    return path


def control_pictures(binary, shots, logs):
    """NUL, BEL, ESC, DEL and a direction override each draw a glyph of their
    own with the program's fonts, not one missing-glyph box for all."""
    fonts = {"FONTCONFIG_FILE": only_the_programs_fonts(logs)}
    with peer_and_client(binary, logs, "pictures", fonts) as (peer, client):
        client.go_online(peer)
        box = client.controls[TRANSCRIPT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # The start of the first row, where the one picture is drawn.
        corner = f"40x20+{box.x + 1}+{box.y + 1}"
        drawn = {}
        for control, picture in CONTROL_PICTURES.items():
            client.send_line("/cls")
            client.wait_text(TRANSCRIPT, "")
            peer.send(f"{control}\r\n".encode())
            client.wait_text(TRANSCRIPT, picture + "\r\n")
            drawn[picture] = subprocess.run(["import", "-window", "root", "-crop", corner, "+repage", "rgb:-"],
                                            check=True, timeout=TIMEOUT, capture_output=True).stdout
        alike = [(a, b) for a in drawn for b in drawn if a < b and drawn[a] == drawn[b]]
        if alike:
            raise Failure(f"these pictures are drawn alike: {alike}")
        client.send_line("/cls")
        client.wait_text(TRANSCRIPT, "")
        line = "NUL[\x00] BEL[\x07] ESC[\x1b] DEL[\x7f] RLO[\u202e] 끝\r\n"
        peer.send(line.encode())
        client.wait_text(TRANSCRIPT, line.translate(str.maketrans(CONTROL_PICTURES)))
        client.shot(os.path.join(shots, "8-control-pictures.png"))
        client.quit()


def find_named(node, name, kind, depth=0):
    """The first accessible below `node` of that role and name, or None."""
    if node is None or depth > 8:
        return None
    if node.name == name and role(node) == kind:
        return node
    for i in range(node.childCount):
        found = find_named(node.getChildAtIndex(i), name, kind, depth + 1)
        if found is not None:
            return found
    return None


def scroll_bar_of(app):
    """The transcript's vertical scroll bar, the window's only one on view
    (Qt tells no orientation over AT-SPI)."""
    def walk(node, depth):
        if node is None or depth > 8:
            return None
        if role(node) == pyatspi.ROLE_SCROLL_BAR and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for i in range(node.childCount):
            found = walk(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
        return None
    bar = walk(app, 0)
    if bar is None:
        raise Failure("the window shows no scroll bar over AT-SPI")
    return bar


def scroll_value(bar):
    """The bar's (value, maximum), or None while text arrives: the bar offers
    no value then, and AT-SPI's cache must be told to ask again."""
    bar.clearCache()
    try:
        value = bar.queryValue()
    except NotImplementedError:
        return None
    return int(value.currentValue), int(value.maximumValue)


LIMIT_NOTICE = "100자까지만 보낼 수 있습니다"


def the_keyboard_alone(binary, shots, logs):
    """From the input line, with no mouse: the transcript scrolls back by
    key and the next line brings its end back, the typed text untouched;
    a 150-character paste keeps its first 100, says so, and sends those."""
    with peer_and_client(binary, logs, "keyboard") as (peer, client):
        client.go_online(peer)
        lines = "".join(f"line {i}\r\n" for i in range(200))
        peer.send(lines.encode())
        client.wait_text(TRANSCRIPT, lines)
        client.type_checked(INPUT, "typed")
        bar = scroll_bar_of(client.app)

        def at(where):
            place = scroll_value(bar)
            return place is not None and where(*place)
        wait_for(lambda: at(lambda value, top: 0 < value == top), "the transcript to show its end")
        _, end = scroll_value(bar)
        client.key("shift+Prior")
        wait_for(lambda: at(lambda value, _: 0 < value < end), "Shift+PageUp to scroll back")
        client.key("ctrl+shift+Home")
        wait_for(lambda: at(lambda value, _: value == 0), "Ctrl+Shift+Home to reach the start")
        client.shot(os.path.join(shots, "9-scrolled-back-by-key.png"))
        if client.text(INPUT) != "typed" or client.focus() != INPUT:
            raise Failure(f"scrolling changed the input line: {client.text(INPUT)!r}, focus {client.focus()}")
        peer.send(b"one more\r\n")
        client.wait_text(TRANSCRIPT, lines + "one more\r\n")
        wait_for(lambda: at(lambda value, top: 0 < value == top), "the next line to bring the end back")

        # A paste longer than the line's cap.
        client.key("ctrl+a", "BackSpace")
        client.wait_text(INPUT, "")
        pasted = ("가나다라마바사아자차" * 15)[:150]
        # xclip stays behind to serve the clipboard: once, and never holding
        # the test's output open.
        subprocess.run(["xclip", "-selection", "clipboard", "-loops", "1", "-i"], input=pasted.encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=TIMEOUT)
        client.key("ctrl+v")
        client.wait_text(INPUT, pasted[:100])
        notice = wait_for(lambda: find_named(client.app, LIMIT_NOTICE, pyatspi.ROLE_LABEL), "the notice of the line's cap")
        # A screen reader is handed the same words as the server's lines.
        wait_for(lambda: find_named(client.app, LIMIT_NOTICE, pyatspi.ROLE_NOTIFICATION), "the cap told as a notification")
        wait_for(lambda: notice.getState().contains(pyatspi.STATE_SHOWING), "the notice to show")
        client.shot(os.path.join(shots, "10-paste-cut-at-the-cap.png"))
        wait_for(lambda: not notice.getState().contains(pyatspi.STATE_SHOWING), "the notice to go by itself")
        client.key("Return")
        peer.expect(pasted[:100].encode())
        client.quit()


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
        ("control pictures", lambda: control_pictures(binary, shots, logs)),
        ("the keyboard alone", lambda: the_keyboard_alone(binary, shots, logs)),
    ]
    run_scenarios(scenarios)


if __name__ == "__main__":
    main()
