#!/usr/bin/python3
"""Types Hangul into the real zarp-chat through a real input method.

ibus with the ibus-hangul engine on the 2-set (두벌식) layout runs in the
test's private D-Bus session; xdotool presses the Latin keys a Korean user
presses; a peer on 127.0.0.1 checks exactly which bytes each Enter sends.
What ibus and the client say to each other is watched on ibus's own bus, so
that the test knows when a syllable is being composed in the client.

Usage: hangul_e2e.py PATH/TO/zarp-chat SHOT_DIR
Exit 77 where ibus or its Hangul engine cannot be started.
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


class Ibus:
    """ibus-daemon for this session, kept as a child of this process: it
    ends when the process that started it goes."""

    def __init__(self, logs):
        self.log = open(os.path.join(logs, "ibus-daemon.log"), "w+b")
        run("gsettings", "set", "org.freedesktop.ibus.engine.hangul", "initial-input-mode", "hangul")
        run("gsettings", "set", "org.freedesktop.ibus.engine.hangul", "hangul-keyboard", "2")
        self.process = subprocess.Popen(
            ["ibus-daemon", "--replace", "--panel=disable", "--emoji-extension=disable",
             "--cache=refresh"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.address = wait_for(self._address, "ibus-daemon to answer", timeout=20)
        wait_for(self._select_hangul, "ibus to switch to the hangul engine", timeout=20)

    def _address(self):
        if self.process.poll() is not None:
            raise Failure(f"ibus-daemon ended with exit code {self.process.returncode}")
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

    def stop(self):
        end_process(self.process)
        self.log.close()


class IbusTraffic:
    """dbus-monitor on ibus's bus: what ibus tells the client and what the
    client does about it, message by message."""

    HEADER = re.compile(r"^(signal|method call|method return|error) time=\S+ sender=(\S+) "
                        r"-> destination=(\S+)(?: .*member=(\w+))?")
    DAEMON = "org.freedesktop.IBus"

    def __init__(self, address):
        self.messages = []  # (kind, sender, destination, member, [strings])
        self.process = subprocess.Popen(["dbus-monitor", "--address", address],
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

    def _from_daemon(self, member, text, since):
        return [i for i, (kind, sender, _, name, strings) in enumerate(self.messages[since:], since)
                if kind == "signal" and sender == self.DAEMON and name == member and text in strings]

    def composed(self, text, since):
        """ibus has shown the client `text` as being composed, and the client
        has taken it: after each composition it takes, Qt tells ibus where
        the cursor is (SetCursorLocation), changed or not."""
        for i in self._from_daemon("UpdatePreeditText", text, since):
            client = self.messages[i][2]
            if any(kind == "method call" and sender == client and name == "SetCursorLocation"
                   for kind, sender, _, name, _ in self.messages[i + 1:]):
                return True
        return False

    def committed(self, text, since):
        """ibus has committed `text` to the client."""
        return bool(self._from_daemon("CommitText", text, since))

    def stop(self):
        end_process(self.process)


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
    """The client's input context reaches ibus over D-Bus some time after the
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


def enter_exchange(client, peer, shots):
    # 안녕하세요, with 요 still being composed at Enter: sent once, whole.
    typing("dkssudgktpdy")
    wait_for(lambda: client.text(INPUT).startswith("안녕하세"), "the Hangul to show in the input line")
    client.shot(os.path.join(shots, "hangul-1-composing.png"))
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


def compose_han(client, traffic):
    """Types g k s: 한, still being composed (no Enter), and waits until the
    client has taken it as such."""
    since = traffic.mark()
    typing("gks")
    wait_for(lambda: traffic.composed("한", since), "the client to show 한 as being composed")
    return since


def accept_again(peer):
    """The peer takes the client's next connection in place of the closed one."""
    peer.conn.close()
    peer.conn, peer.data, peer.closed = None, b"", False
    peer.accept()


def settled(client, traffic, since):
    """Waits until ibus's late copy of the composition has been sent and the
    client has dealt with it: the reply to a later key comes behind it on the
    same connection, so once Tab has moved the focus on from the host field,
    the copy has been handled."""
    wait_for(lambda: traffic.committed("한", since), "ibus's second copy of 한")
    client.wait_focus(HOST, "offline mode puts it there")
    keys("Tab")
    client.wait_focus(PORT, "Tab after the late copy")


def composing_when_going_offline(client, peer, traffic):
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
        since = compose_han(client, traffic)
        go_offline()
        client.wait_offline()
        if peer_hears_end:
            peer.wait_closed()
        settled(client, traffic, since)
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


def composing_when_clicking_the_transcript(client, peer, traffic):
    """A click into the transcript hands the focus straight back to the input
    line, and ibus's late copy of the composition with it: 한 is sent once.
    Enter's reply from ibus comes behind the copy, so the line it sends
    holds whatever the copy did."""
    since = compose_han(client, traffic)
    client.click(TRANSCRIPT)
    wait_for(lambda: traffic.committed("한", since), "ibus's second copy of 한")
    client.wait_focus(INPUT, "a click into the transcript")
    keys("Return")
    peer.expect("한".encode())


def ending_while_composing(binary, logs, ibus, traffic, ending):
    """종료 or the close box while 한 is being composed: the program ends,
    quietly, and the peer gets nothing."""
    with peer_and_client(binary, logs, ending, ime_environment(ibus)) as (peer, client):
        run("xdotool", "windowfocus", "--sync", client.window)
        client.go_online(peer)
        wait_for_input_method(client)
        compose_han(client, traffic)
        if ending == "종료":
            client.quit()
        else:
            close_box(client.window)
            client.wait_exit()
        peer.wait_closed()
        if peer.data:
            raise Failure(f"{ending} while composing sent {peer.data!r}")


def typing_and_going_offline(binary, shots, logs, ibus, traffic):
    with peer_and_client(binary, logs, "hangul", ime_environment(ibus)) as (peer, client):
        # No window manager gives the window the keyboard: the test does.
        run("xdotool", "windowfocus", "--sync", client.window)
        client.go_online(peer)
        wait_for_input_method(client)
        enter_exchange(client, peer, shots)
        composing_when_clicking_the_transcript(client, peer, traffic)
        composing_when_going_offline(client, peer, traffic)
        client.quit()


def ime_environment(ibus):
    return {"QT_IM_MODULE": "ibus", "IBUS_ADDRESS": ibus.address}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="zarp-hangul-e2e-")
    try:
        ibus = Ibus(logs)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"ibus could not be started, so the Hangul input test is skipped: {error}")
        sys.exit(SKIP)
    traffic = IbusTraffic(ibus.address)

    def telling_ibus(scenario):
        def run_it():
            try:
                scenario()
            except (Failure, subprocess.SubprocessError, OSError):
                ibus.log.seek(0)
                print("ibus-daemon said:\n" + ibus.log.read().decode("utf-8", "replace"))
                raise
        return run_it

    scenarios = [
        ("Hangul typed through ibus-hangul, and composing when the window goes offline",
         lambda: typing_and_going_offline(binary, shots, logs, ibus, traffic)),
    ] + [
        (f"{ending} while composing",
         lambda ending=ending: ending_while_composing(binary, logs, ibus, traffic, ending))
        for ending in ("종료", "the close box")
    ]
    try:
        run_scenarios([(name, telling_ibus(scenario)) for name, scenario in scenarios])
    finally:
        traffic.stop()
        ibus.stop()


if __name__ == "__main__":
    main()
