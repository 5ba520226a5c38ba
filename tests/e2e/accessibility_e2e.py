#!/usr/bin/python3
"""What a screen reader gets from the real zarp-chat, over the real AT-SPI bus.

The window's role and name, the NUL row, character offsets after emoji, and a
1 GiB flood (ZARP_FLOOD_MEGABYTES) with a listener that registers for text
events and never reads, then with one that reads every event: the client's
peak memory, how soon 연결종료 shows as Offline mode, and how soon the last
line is told to a listener. Figures are printed, and the targets checked
where the sanitizers are not in (ZARP_SANITIZE unset); with them the flood
is 128 MiB at most.

Usage: accessibility_e2e.py PATH/TO/zarp-chat
       accessibility_e2e.py --listener stalled|reading SECONDS
Needs what e2e_support.py needs.
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi
from gi.repository import Gio, GLib

from e2e_support import (CONNECT, DISCONNECT, HOST, TIMEOUT, TRANSCRIPT, Client, Failure,
                         end_process, peer_and_client, pump, role, run_scenarios, text_contrast,
                         wait_for, xdo)

MiB = 1024 * 1024
PEAK_RSS_BOUND = 150 * 1000 * 1000  # bytes: "150 MB"
OFFLINE_WITHIN = 0.100  # s, from the click on 연결종료
HEARD_WITHIN = 0.500  # s, from the last line's sending
# The flood's slowest pace that still ends in time on a two-core machine.
FLOOD_TIMEOUT = 150.0

FLOOD_LINE = "flood 홍수 😀 <b>x</b> \x00 ".encode() + b"=" * 60 + b"\n"
LAST_LINE = "마지막 줄 😀 the end of the flood\n".encode()


def flood_volume():
    megabytes = max(1, int(os.environ.get("ZARP_FLOOD_MEGABYTES") or 1024))
    if instrumented():
        # The sanitizers' own memory makes the bound meaningless there, and
        # their slowness would make a full flood take minutes: a taste of it.
        megabytes = min(megabytes, 128)
    return megabytes * MiB


def instrumented():
    return bool(os.environ.get("ZARP_SANITIZE"))


# --- screen readers of the test's own ------------------------------------------

TEXT_EVENTS = ("object:text-changed:insert", "object:text-changed:delete",
               "object:text-caret-moved")


def listener_main(kind, seconds):
    """A separate process on the bus: registers for text events, then either
    never reads its connection again or reads every event as it comes."""
    deadline = time.monotonic() + float(seconds)
    told = {"events": 0, "read": 0}

    def on_event(event):
        told["events"] += 1
        if kind != "reading":
            return
        try:
            text = event.source.queryText()
            text.characterCount
            text.caretOffset
            if event.type.startswith("object:text-changed:insert"):
                text.getText(event.detail1, event.detail1 + event.detail2)
                text.getTextAtOffset(max(0, text.caretOffset - 1), pyatspi.TEXT_BOUNDARY_LINE_START)
            told["read"] += 1
        except GLib.Error:
            pass  # the window went away

    for name in TEXT_EVENTS:
        pyatspi.Registry.registerEventListener(on_event, name)
    # The registry tells the applications on the bus of each registration,
    # and an application that starts later asks it: ready once it lists all.
    bus = accessibility_bus()
    wait_for(lambda: registrations_of(bus, os.getpid()) >= len(TEXT_EVENTS),
             "the registry to list the listener's events")
    # The test ends a listener with SIGTERM: say what it got, then go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    if kind == "stalled":
        # Registered, and never reads the bus again: everything sent to it waits.
        time.sleep(max(0.0, deadline - time.monotonic()))
        return
    try:
        while time.monotonic() < deadline:
            pump()
            time.sleep(0.005)
    finally:
        print(f"{told['events']} events, {told['read']} of them read", flush=True)


def accessibility_bus():
    """A connection of its own to the session's accessibility bus."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE,
                                int(TIMEOUT * 1000)).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None)


def registrations_of(bus, pid):
    """How many event registrations the registry lists for the process."""
    def call(name, path, interface, method, args=None):
        return bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                             int(TIMEOUT * 1000)).unpack()[0]
    events = call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                  "org.a11y.atspi.Registry", "GetRegisteredEvents")
    owners = {}
    for owner, _ in events:
        if owner not in owners:
            owners[owner] = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                 GLib.Variant("(s)", (owner,)))
    return sum(1 for owner, _ in events if owners[owner] == pid)


class Listener:
    """A listener process that this test started and ends."""

    def __init__(self, kind, seconds):
        self.kind = kind
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.abspath(__file__), "--listener", kind, str(seconds)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if line.strip() != "ready":
            raise Failure(f"the {kind} listener did not start: {line!r}")

    def end(self):
        end_process(self.process)
        said = self.process.stdout.read().strip()
        self.process.stdout.close()
        return said


class Heard:
    """What this process hears: inserted text and when, per accessible name."""

    def __init__(self):
        self.inserted = []
        self.enabled = []
        pyatspi.Registry.registerEventListener(self._on_insert, "object:text-changed:insert")
        pyatspi.Registry.registerEventListener(self._on_enabled, "object:state-changed:enabled")

    def _on_insert(self, event):
        self.inserted.append((time.monotonic(), event.source.name, event.detail1, event.any_data))

    def _on_enabled(self, event):
        if event.detail1:
            self.enabled.append((time.monotonic(), event.source.name))

    def enabled_at(self, name):
        return next((when for when, source in self.enabled if source == name), None)

    def first(self, name, text):
        for when, source, offset, data in self.inserted:
            if source == name and text in data:
                return when, offset, data
        return None


# --- the flood -------------------------------------------------------------------

class FloodPeer:
    """A server on 127.0.0.1 that sends `volume` bytes of whole lines as fast as
    the client takes them, then the last line, and stays connected."""

    def __init__(self, volume):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(TIMEOUT)
        self.port = self.server.getsockname()[1]
        lines = max(1, (4 * MiB) // len(FLOOD_LINE))
        self.block = FLOOD_LINE * lines
        self.blocks = max(1, volume // len(self.block))
        self.sent = 0
        self.last_sent_at = None
        self.closed_at = None
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            conn, _ = self.server.accept()
        except OSError as error:
            self.error = error
            return
        with conn:
            try:
                conn.settimeout(FLOOD_TIMEOUT)
                for _ in range(self.blocks):
                    conn.sendall(self.block)
                    self.sent += len(self.block)
                conn.sendall(LAST_LINE)
                self.sent += len(LAST_LINE)
                self.last_sent_at = time.monotonic()
                # Stay connected until the client leaves.
                conn.settimeout(FLOOD_TIMEOUT)
                while conn.recv(65536):
                    pass
                self.closed_at = time.monotonic()
            except OSError as error:
                self.error = error

    def close(self):
        self.server.close()
        self.thread.join(FLOOD_TIMEOUT)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def bus_daemon_peak_kib():
    """The peak memory of this session's accessibility bus, where events for a
    listener that does not read wait: 0 if it is not found."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                args = cmdline.read().split(b"\0")
            if (args[0].endswith(b"dbus-daemon") and runtime
                    and any(b"at-spi2" in a for a in args) and any(runtime.encode() in a for a in args)):
                return status_kib(pid, "VmHWM:")
        except OSError:
            continue  # gone meanwhile
    return 0


def transcript_tail(client, length=200):
    text = client.controls[TRANSCRIPT].queryText()
    count = text.characterCount
    return text.getText(max(0, count - length), count)


def flood(binary, logs, listener_kind, heard):
    """The flood against one window while a listener of the given kind is on the bus."""
    volume = flood_volume()
    heard.inserted.clear()
    listener = Listener(listener_kind, FLOOD_TIMEOUT + 60)
    peer = FloodPeer(volume)
    client = Client(binary, logs, f"flood-{listener_kind}")
    figures = {}
    try:
        start_rss = status_kib(client.process.pid, "VmRSS:")
        client.connect_to(peer.port)
        wait_for(client.online, "the client to go online")
        started = time.monotonic()
        slowest_answer = 0.0
        most_rss = 0

        # While the flood runs, the window answers questions over the bus.
        def flooded():
            nonlocal slowest_answer, most_rss
            asked = time.monotonic()
            done = peer.last_sent_at is not None and LAST_LINE.decode().strip() in transcript_tail(client)
            slowest_answer = max(slowest_answer, time.monotonic() - asked)
            most_rss = max(most_rss, status_kib(client.process.pid, "VmRSS:"))
            if peer.error:
                raise Failure(f"the flood peer failed: {peer.error}")
            return done
        try:
            wait_for(flooded, "the last line of the flood in the transcript", FLOOD_TIMEOUT)
        except Failure:
            print(f"flood with a {listener_kind} listener, unfinished: "
                  f"{peer.sent / MiB:.0f} MiB sent in {time.monotonic() - started:.0f} s, "
                  f"peak resident memory {status_kib(client.process.pid, 'VmHWM:') / 1024:.0f} MiB, "
                  f"slowest answer over the bus {slowest_answer:.1f} s, "
                  f"the bus's own peak {bus_daemon_peak_kib() / 1024:.0f} MiB")
            raise
        took = time.monotonic() - started

        # The last line, told to this process's listener.
        wait_for(lambda: heard.first(TRANSCRIPT, "the end of the flood"),
                 "the last line to be told to a listener")
        heard_at, _, _ = heard.first(TRANSCRIPT, "the end of the flood")
        figures["last line told after"] = heard_at - peer.last_sent_at

        # 연결종료, with the bus as loaded as the flood left it; timed from
        # just before the click, the pointer already on the button.
        box = client.controls[DISCONNECT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdo("mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2))
        # Offline mode is when a listener is told that 연결 is enabled again.
        heard.enabled.clear()
        # xdotool takes its time to end after the click: listen meanwhile.
        clicked = time.monotonic()
        click = subprocess.Popen(["xdotool", "click", "1"])
        while heard.enabled_at(CONNECT) is None:
            if time.monotonic() > clicked + TIMEOUT:
                raise Failure("연결 was not told enabled after 연결종료")
            pump()
            time.sleep(0.001)
        click.wait(TIMEOUT)
        figures["연결종료 to Offline mode"] = heard.enabled_at(CONNECT) - clicked
        client.wait_offline()
        wait_for(lambda: peer.closed_at, "the peer to see the connection closed")
        figures["연결종료 to the close at the peer"] = peer.closed_at - clicked

        peak = status_kib(client.process.pid, "VmHWM:") * 1024
        bus_peak = bus_daemon_peak_kib() * 1024
        print(f"flood with a {listener_kind} listener: {peer.sent / MiB:.0f} MiB in {took:.1f} s; "
              f"resident memory {start_rss / 1024:.0f} MiB at start, peak {peak / MiB:.0f} MiB "
              f"({peak / 1e6:.0f} MB, bound {PEAK_RSS_BOUND / 1e6:.0f} MB), "
              f"most seen while flooding {most_rss / 1024:.0f} MiB; "
              f"slowest answer over the bus while flooding {slowest_answer * 1000:.0f} ms; "
              f"the bus's own peak so far {bus_peak / MiB:.0f} MiB")
        for name, seconds in figures.items():
            print(f"flood with a {listener_kind} listener: {name}: {seconds * 1000:.0f} ms")

        client.quit()
    finally:
        client.kill()
        peer.close()
        said = listener.end()
        if said:
            print(f"{listener_kind} listener: {said}")

    if instrumented():
        return  # figures of a build several times slower and bigger: printed only
    if peak > PEAK_RSS_BOUND:
        raise Failure(f"peak resident memory {peak / 1e6:.0f} MB is over {PEAK_RSS_BOUND / 1e6:.0f} MB")
    # Where the bus's limits let it, the events wait in the bus daemon instead.
    if bus_peak > PEAK_RSS_BOUND:
        raise Failure(f"the accessibility bus grew to {bus_peak / 1e6:.0f} MB")
    if figures["연결종료 to Offline mode"] > OFFLINE_WITHIN:
        raise Failure(f"Offline mode showed {figures['연결종료 to Offline mode'] * 1000:.0f} ms after 연결종료")
    if figures["last line told after"] > HEARD_WITHIN:
        raise Failure(f"the last line was told {figures['last line told after'] * 1000:.0f} ms after it was sent")


# --- what a screen reader reads --------------------------------------------------

def window_is_a_frame(client):
    frame = client.app.getChildAtIndex(0)
    if role(frame) != pyatspi.ROLE_FRAME or frame.name != "Zarp chatting":
        raise Failure(f"the window is {role(frame)} named {frame.name!r}, "
                      "expected a frame named 'Zarp chatting'")
    # Window-relative positions are measured from the frame, which is moved
    # off the screen's corner so that the two kinds of position differ.
    client.move(140, 90)
    wait_for(lambda: frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x >= 140,
             "the window to move")
    host = client.controls[HOST].queryComponent()
    on_screen = host.getExtents(pyatspi.DESKTOP_COORDS)
    in_window = host.getExtents(pyatspi.WINDOW_COORDS)
    window = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if (in_window.x, in_window.y) != (on_screen.x - window.x, on_screen.y - window.y):
        raise Failure(f"the host field is at {in_window} in the window, {on_screen} on screen, "
                      f"the window at {window}")


def reads_what_the_window_shows(binary, logs, heard):
    """The NUL row and the emoji offsets, read the way a screen reader reads them."""
    with peer_and_client(binary, logs, "reading") as (peer, client):
        window_is_a_frame(client)
        client.go_online(peer)

        peer.send(b"before\x00after\r\n")
        client.wait_text(TRANSCRIPT, "before\u2400after\r\n")
        wait_for(lambda: heard.first(TRANSCRIPT, "before\u2400after"),
                 "the NUL row to be told as the window shows it")
        text = client.controls[TRANSCRIPT].queryText()
        line, start, end = text.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_LINE_START)
        if (line, start, end) != ("before\u2400after\r\n", 0, 14):
            raise Failure(f"the NUL row reads by line as {(line, start, end)!r}")
        word = text.getTextAtOffset(9, pyatspi.TEXT_BOUNDARY_WORD_START)
        if word[0].strip() != "after":
            raise Failure(f"the word after the NUL reads as {word!r}")

        client.send_line(" /cls ")
        client.wait_text(TRANSCRIPT, "")
        row = "Hi 😀😀😀 there, 안녕 friends!!\r\n"
        peer.send(row.encode())
        client.wait_text(TRANSCRIPT, row)
        text = client.controls[TRANSCRIPT].queryText()
        got = {"characters": text.characterCount, "caret": text.caretOffset,
               "emoji": [text.getText(i, i + 1) for i in (3, 4, 5)],
               "after them": text.getText(6, 12)}
        expected = {"characters": len(row), "caret": len(row), "emoji": ["😀"] * 3, "after them": " there"}
        if got != expected:
            raise Failure(f"the emoji row reads as {got}, expected {expected}")
        told = wait_for(lambda: heard.first(TRANSCRIPT, "friends"), "the emoji row to be told")
        if told[1] != 0:
            raise Failure(f"the emoji row was told at offset {told[1]}, expected 0")
        print(f"emoji row over AT-SPI: {got}")
        characters_have_places(client, row)
        client.quit()


def characters_have_places(client, row):
    """Where each character of the row in view stands on the screen, as a
    magnifier or a screen reader's mouse review asks: left to right on one
    line inside the box, ink where a letter is and none where a blank is,
    and the point in the middle of each answered with the character itself."""
    text = client.controls[TRANSCRIPT].queryText()
    box = client.controls[TRANSCRIPT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    places = []
    for offset in range(len(row.rstrip("\r\n"))):
        x, y, width, height = text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)
        if not (width > 0 and height > 0 and box.x <= x and x + width <= box.x + box.width
                and box.y <= y and y + height <= box.y + box.height):
            raise Failure(f"character {offset} is placed at {(x, y, width, height)}, outside {box}")
        middle = (x + width // 2, y + height // 2)
        found = text.getOffsetAtPoint(*middle, pyatspi.DESKTOP_COORDS)
        if found != offset:
            raise Failure(f"the middle of character {offset}, {middle}, gives offset {found}")
        places.append((x, y, width, height))
    if len({y for _, y, _, _ in places}) != 1 or any(a[0] >= b[0] for a, b in zip(places, places[1:])):
        raise Failure(f"the row's characters are not left to right on one line: {places}")
    syllable, blank = row.index("안"), row.index(" ")
    text_contrast(places[syllable])  # fails where the place shows no ink
    try:
        text_contrast(places[blank])
    except Failure:
        pass
    else:
        raise Failure(f"the blank at {places[blank]} shows ink: the places are not where the text is")
    if text.getOffsetAtPoint(box.x + box.width + 5, box.y + 5, pyatspi.DESKTOP_COORDS) != -1:
        raise Failure("a point outside the box gives an offset")
    print(f"places over AT-SPI: '안' at {places[syllable]}, the row from x {places[0][0]} "
          f"to {places[-1][0] + places[-1][2]}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--listener":
        listener_main(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    logs = tempfile.mkdtemp(prefix="zarp-a11y-e2e-")
    heard = Heard()
    scenarios = [
        ("the window, the NUL row and emoji offsets",
         lambda: reads_what_the_window_shows(binary, logs, heard)),
        ("flood with a listener that never reads", lambda: flood(binary, logs, "stalled", heard)),
        ("flood with a listener that reads", lambda: flood(binary, logs, "reading", heard)),
    ]
    run_scenarios(scenarios, (Failure, subprocess.SubprocessError, OSError, GLib.Error))


if __name__ == "__main__":
    main()
