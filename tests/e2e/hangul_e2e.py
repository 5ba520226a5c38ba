#!/usr/bin/python3
"""Types Hangul into the real zarp-chat through a real input method.

The input method runs in the test's private D-Bus session, with its Hangul
engine on the 2-set (두벌식) layout: ibus with ibus-hangul, or fcitx5 with
fcitx5-hangul, each through Qt's own input context for it; the cases and
what they expect are the same for both. xdotool presses the Latin keys a
Korean user presses; a peer on 127.0.0.1 checks exactly which bytes each
Enter sends. What the input method and the client say to each other is
watched on the bus, so that the test knows when a syllable is being
composed in the client.

Usage: hangul_e2e.py ibus|fcitx5 PATH/TO/zarp-chat SHOT_DIR
Exit 77 where the input method or its Hangul engine cannot be started.
"""

import ctypes
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from e2e_support import (CONNECT, DISCONNECT, HOST, INPUT, PORT, TRANSCRIPT, Failure,
                         end_process, peer_and_client, run, run_scenarios, wait_for)

SKIP = 77
CAP = 100  # the input line's maximum length


class BusTraffic:
    """dbus-monitor on an input method's bus: what it tells the client and
    what the client does about it, message by message."""

    HEADER = re.compile(r"^(signal|method call|method return|error) time=\S+ sender=(\S+) "
                        r"-> destination=(\S+)(?: .*member=(\w+))?")

    def __init__(self, *where):
        self.messages = []  # (kind, sender, destination, member, [strings])
        self.process = subprocess.Popen(["dbus-monitor", *where],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            header = self.HEADER.match(line)
            if header:
                self.messages.append((*header.groups(), []))
            elif self.messages and (value := re.match(r'^\s*string "(.*)"$', line)):
                self.messages[-1][4].append(value.group(1))

    def mark(self):
        return len(self.messages)

    def signals(self, members, text, since, to_a_client=False):
        """Where the signals of those names carrying `text` are since the
        mark: all of them, or only those sent to one client (to a unique
        name, ":1.8"), not broadcast."""
        return [i for i, (kind, _, to, name, strings) in enumerate(self.messages[since:], since)
                if kind == "signal" and name in members and text in strings
                and (not to_a_client or to.startswith(":"))]

    def stop(self):
        end_process(self.process)


class InputMethod:
    """An input method's daemon for this session, kept as a child of this
    process (it ends when the process that started it goes), and its traffic."""

    def __init__(self, logs, command, until_ready):
        """Starts the command and calls until_ready; a daemon that does not
        get ready is ended again."""
        self.log = open(os.path.join(logs, f"{self.name}.log"), "w+b")
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        try:
            until_ready()
        except BaseException:
            end_process(self.process)
            raise

    def running(self):
        if self.process.poll() is not None:
            raise Failure(f"{self.name} ended with exit code {self.process.returncode}")
        return True

    def said(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def stop(self):
        self.traffic.stop()
        end_process(self.process)
        self.log.close()


class Ibus(InputMethod):
    """ibus-daemon with the ibus-hangul engine, watched on ibus's own bus."""

    name = "ibus"
    tag = "hangul"
    # What ibus-daemon tells an input context of a composition. Where the
    # client asks to commit a composition itself when it loses the focus
    # (ibus 1.5.32 with Qt 6.8), the daemon sends the WithMode form.
    PREEDIT = ("UpdatePreeditText", "UpdatePreeditTextWithMode")

    def __init__(self, logs):
        run("gsettings", "set", "org.freedesktop.ibus.engine.hangul", "initial-input-mode", "hangul")
        run("gsettings", "set", "org.freedesktop.ibus.engine.hangul", "hangul-keyboard", "2")
        super().__init__(logs, ["ibus-daemon", "--replace", "--panel=disable",
                                "--emoji-extension=disable", "--cache=refresh"], self._get_ready)
        self.traffic = BusTraffic("--address", self.address)

    def _get_ready(self):
        self.address = wait_for(self._address, "ibus-daemon to answer", timeout=20)
        wait_for(self._select_hangul, "ibus to switch to the hangul engine", timeout=20)

    def _address(self):
        self.running()
        try:
            address = run("ibus", "address").strip()
            run("ibus", "list-engine")
        except subprocess.CalledProcessError:
            return None
        return address if address and address != "(null)" else None

    def _select_hangul(self):
        try:
            run("ibus", "engine", "hangul")
            return run("ibus", "engine").strip() == "hangul"
        except subprocess.CalledProcessError:
            return False

    def environment(self):
        return {"QT_IM_MODULE": "ibus", "IBUS_ADDRESS": self.address}

    def composed(self, text, since):
        """ibus has shown the client `text` as being composed, and the client
        has taken it: after each composition it takes, Qt tells ibus where
        the cursor is (SetCursorLocation), changed or not."""
        messages = self.traffic.messages
        # The engine's own signals go to the daemon, unaddressed; the
        # daemon passes them on to the client's connection. Which name the
        # daemon sends them under differs between releases of ibus.
        for i in self.traffic.signals(self.PREEDIT, text, since, to_a_client=True):
            client = messages[i][2]
            if any(kind == "method call" and sender == client and name == "SetCursorLocation"
                   for kind, sender, _, name, _ in messages[i + 1:]):
                return True
        return False

    def late_copy(self, text, since):
        """Waits for ibus's answer to Qt's reset as the focus left the box
        while `text` was being composed: `text` committed once more. A client
        that commits a composition itself when it loses the focus (it was
        sent the WithMode form) gets no such copy: ibus leaves the commit to
        it."""
        if self.traffic.signals(self.PREEDIT[1:], text, since, to_a_client=True):
            return
        wait_for(lambda: self.traffic.signals(("CommitText",), text, since, to_a_client=True),
                 f"ibus's second copy of {text}")


class Fcitx5(InputMethod):
    """fcitx5 with its Hangul engine, active from the start in every input
    context, with settings of its own in XDG_CONFIG_HOME (the runner's
    private home); it and Qt's fcitx input context meet on the session bus."""

    name = "fcitx5"
    tag = "hangul-fcitx5"
    BUS_NAME = "org.fcitx.Fcitx5"
    SETTINGS = {
        # One group: the US layout, off, and Hangul, on; Ctrl+Space between them.
        "profile": "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=hangul\n\n"
                   "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                   "[Groups/0/Items/1]\nName=hangul\nLayout=\n\n[GroupOrder]\n0=Default\n",
        "config": "[Hotkey/TriggerKeys]\n0=Control+space\n\n"
                  "[Behavior]\nActiveByDefault=True\nShareInputState=No\n",
        "conf/hangul.conf": "Keyboard=Dubeolsik\n",
    }

    def __init__(self, logs):
        settings = os.path.join(os.environ["XDG_CONFIG_HOME"], "fcitx5")
        for name, text in self.SETTINGS.items():
            os.makedirs(os.path.dirname(os.path.join(settings, name)), exist_ok=True)
            with open(os.path.join(settings, name), "w") as file:
                file.write(text)
        # Only what the test needs: no panel, tray or notifications to start.
        super().__init__(logs, ["fcitx5", "--disable=all",
                                "--enable=keyboard,hangul,xcb,dbus,dbusfrontend"],
                         lambda: wait_for(self._on_the_bus, "fcitx5 to answer on the session bus",
                                          timeout=20))
        self.traffic = BusTraffic("--session", "interface=org.fcitx.Fcitx.InputContext1")

    def _on_the_bus(self):
        self.running()
        said = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                   f"string:{self.BUS_NAME}")
        return "boolean true" in said

    def environment(self):
        return {"QT_IM_MODULE": "fcitx"}

    def composed(self, text, since):
        """fcitx5 has shown the client `text` as being composed. Qt tells it
        nothing back each time, so whether the client has taken it is left
        to compose_han's round trip through the client."""
        return bool(self.traffic.signals(("UpdateFormattedPreedit",), text, since))

    def late_copy(self, text, since):
        """fcitx5 5.0 sends none: as the focus leaves the box it clears its
        composition (an empty UpdateFormattedPreedit) and commits nothing.
        fcitx5 5.1 answers Qt's reset with a copy (CommitString) where the
        window moved the focus itself, going offline, and sends none after
        a click. Nothing is waited for here: the reply to the key that
        settled() presses comes behind the copy wherever one is sent."""


INPUT_METHODS = {"ibus": Ibus, "fcitx5": Fcitx5}


def close_box(window):
    """What a window manager does when the close box is clicked: it sends the
    window a WM_DELETE_WINDOW message (the test's X server has no manager)."""
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise Failure("could not open the display to send the close message")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        if not xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event)):
            raise Failure("the close message could not be sent")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def keys(*names):
    """Keys pressed one by one, slowly enough for the input method to follow."""
    run("xdotool", "key", "--delay", "60", *names)


def typing(latin):
    """The keys of a 2-set Korean keyboard that spell a Hangul text."""
    keys(*[("space" if c == " " else c) for c in latin])


def wait_for_input_method(client):
    """The client's input context reaches the input method over D-Bus some time after the
    focus: until then keys arrive as Latin letters. Probe until 가 comes."""
    deadline = time.monotonic() + 20
    while True:
        typing("rk ")
        text = wait_for(lambda: client.text(INPUT), "the probe keys in the input line")
        keys("ctrl+a", "BackSpace")
        client.wait_text(INPUT, "")
        if text.startswith("가"):
            return
        if time.monotonic() > deadline:
            raise Failure(f"keys still arrive without the input method: {text!r}")
        time.sleep(0.2)


def enter_exchange(client, peer, shot):
    # 안녕하세요, with 요 still being composed at Enter: sent once, whole.
    typing("dkssudgktpdy")
    wait_for(lambda: client.text(INPUT).startswith("안녕하세"), "the Hangul to show in the input line")
    client.shot(shot)
    keys("Return")
    peer.expect("안녕하세요".encode())
    client.wait_text(INPUT, "")
    # A second Enter sends nothing: the next line is all the peer gets.
    keys("Return")
    typing("r")
    keys("Return")
    peer.expect("ㄱ".encode())

    # Space between syllables, and the next syllable composed at Enter.
    typing("gks rk")
    keys("Return")
    peer.expect("한 가".encode())

    # Backspace while composing takes back the last jamo only.
    typing("gks")
    keys("BackSpace", "Return")
    peer.expect("하".encode())

    # The keypad's Enter ends a line like the main one.
    typing("rk")
    keys("KP_Enter")
    peer.expect("가".encode())

    # At the cap: 99 digits (the engine passes them through), 한, then 가
    # being composed with no room left. 가 is not sent, nor part of it.
    typing("1" * (CAP - 1))
    client.wait_text(INPUT, "1" * (CAP - 1))
    typing("gksrk")
    keys("Return")
    peer.expect(("1" * (CAP - 1) + "한").encode())
    client.wait_text(INPUT, "")


def compose_han(client, method):
    """Types g k s: 한, still being composed (no Enter), and waits until the
    client has taken it as such."""
    since = method.traffic.mark()
    typing("gks")
    wait_for(lambda: method.composed("한", since), "the client to show 한 as being composed")
    # A question over AT-SPI is answered in the client's event loop, behind
    # the composition that reached it before.
    client.text(INPUT)
    return since


def accept_again(peer):
    """The peer takes the client's next connection in place of the closed one."""
    peer.conn.close()
    peer.conn, peer.data, peer.closed = None, b"", False
    peer.accept()


def settled(client, method, since):
    """Waits until the input method's late copy of the composition, where it
    sends one, has been sent and the client has dealt with it: the reply to a
    later key comes behind it on the same connection, so once Tab has moved
    the focus on from the host field, the copy has been handled."""
    method.late_copy("한", since)
    client.wait_focus(HOST, "offline mode puts it there")
    keys("Tab")
    client.wait_focus(PORT, "Tab after the late copy")


def composing_when_going_offline(client, peer, method):
    """A syllable being composed when the window goes offline stays in the
    input line, once, and reaches neither the endpoint fields nor the wire."""
    def reset():
        peer.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        peer.conn.close()

    cases = [  # what takes the window offline; whether the peer still hears the client's end
        ("the close order from the server", lambda: peer.send(b"/X"), True),
        ("a click on 연결종료", lambda: client.click(DISCONNECT), True),
        ("the server closing, seen by the watchdog", lambda: peer.conn.shutdown(socket.SHUT_WR), True),
        ("a reset, reported as a socket error", reset, False),
    ]
    for name, go_offline, peer_hears_end in cases:
        host, port = client.text(HOST), client.text(PORT)
        since = compose_han(client, method)
        go_offline()
        client.wait_offline()
        if peer_hears_end:
            peer.wait_closed()
        settled(client, method, since)
        shown = {field: client.text(field) for field in (HOST, PORT, INPUT)}
        if shown != {HOST: host, PORT: port, INPUT: "한"}:
            raise Failure(f"after {name} while composing the window reads {shown}")
        if peer.data:
            raise Failure(f"after {name} while composing the peer received {peer.data!r}")
        # The next connect goes to the same peer, and the syllable is sent from there once.
        client.click(CONNECT)
        accept_again(peer)
        client.wait_online()
        keys("Return")
        peer.expect("한".encode())
        client.wait_text(INPUT, "")
        print(f"composing, then {name}: 한 kept once in the input line, endpoint unchanged")


def composing_when_clicking_the_transcript(client, peer, method):
    """A click into the transcript hands the focus straight back to the input
    line, and the input method's late copy of the composition, where it sends
    one, with it: 한 is sent once. Enter's reply from the input method comes
    behind the copy, so the line it sends holds whatever the copy did."""
    since = compose_han(client, method)
    client.click(TRANSCRIPT)
    method.late_copy("한", since)
    client.wait_focus(INPUT, "a click into the transcript")
    keys("Return")
    peer.expect("한".encode())


def ending_while_composing(binary, logs, method, ending):
    """종료 or the close box while 한 is being composed: the program ends,
    quietly, and the peer gets nothing."""
    with peer_and_client(binary, logs, f"{method.tag}-{ending}", method.environment()) as (peer, client):
        run("xdotool", "windowfocus", "--sync", client.window)
        client.go_online(peer)
        wait_for_input_method(client)
        compose_han(client, method)
        if ending == "종료":
            client.quit()
        else:
            close_box(client.window)
            client.wait_exit()
        peer.wait_closed()
        if peer.data:
            raise Failure(f"{ending} while composing sent {peer.data!r}")


def typing_and_going_offline(binary, shots, logs, method):
    with peer_and_client(binary, logs, method.tag, method.environment()) as (peer, client):
        # No window manager gives the window the keyboard: the test does.
        run("xdotool", "windowfocus", "--sync", client.window)
        client.go_online(peer)
        wait_for_input_method(client)
        enter_exchange(client, peer, os.path.join(shots, f"{method.tag}-1-composing.png"))
        composing_when_clicking_the_transcript(client, peer, method)
        composing_when_going_offline(client, peer, method)
        client.quit()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in INPUT_METHODS:
        sys.exit(__doc__)
    name, binary, shots = sys.argv[1:]
    os.makedirs(shots, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="zarp-hangul-e2e-")
    try:
        method = INPUT_METHODS[name](logs)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"{name} could not be started, so the Hangul input test is skipped: {error}")
        sys.exit(SKIP)

    def telling_the_input_method(scenario):
        def run_it():
            try:
                scenario()
            except (Failure, subprocess.SubprocessError, OSError):
                print(f"{name} said:\n" + method.said())
                raise
        return run_it

    scenarios = [
        (f"Hangul typed through {name}, and composing when the window goes offline",
         lambda: typing_and_going_offline(binary, shots, logs, method)),
    ] + [
        (f"{ending} while composing",
         lambda ending=ending: ending_while_composing(binary, logs, method, ending))
        for ending in ("종료", "the close box")
    ]
    try:
        run_scenarios([(name, telling_the_input_method(scenario)) for name, scenario in scenarios])
    finally:
        method.stop()


if __name__ == "__main__":
    main()
