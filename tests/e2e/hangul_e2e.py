#!/usr/bin/python3
"""Types Hangul into the real zarp-chat through a real input method.

ibus with the ibus-hangul engine on the 2-set (두벌식) layout runs in the
test's private D-Bus session; xdotool presses the Latin keys a Korean user
presses; a peer on 127.0.0.1 checks exactly which bytes each Enter sends.

Usage: hangul_e2e.py PATH/TO/zarp-chat SHOT_DIR
Exit 77 where ibus or its Hangul engine cannot be started.
"""

import os
import subprocess
import sys
import tempfile
import time

from e2e_support import INPUT, Client, Failure, Peer, end_process, run, wait_for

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
    peer = Peer()
    client = None
    failed = 0
    try:
        client = Client(binary, logs, "hangul",
                        {"QT_IM_MODULE": "ibus", "IBUS_ADDRESS": ibus.address})
        # No window manager gives the window the keyboard: the test does.
        run("xdotool", "windowfocus", "--sync", client.window)
        client.go_online(peer)
        wait_for_input_method(client)
        enter_exchange(client, peer, shots)
        client.quit()
        print("PASS: Hangul typed through ibus-hangul")
    except (Failure, subprocess.SubprocessError, OSError) as error:
        failed = 1
        print(f"FAIL: Hangul typed through ibus-hangul: {error}")
        ibus.log.seek(0)
        print("ibus-daemon said:\n" + ibus.log.read().decode("utf-8", "replace"))
    finally:
        if client:
            client.kill()
        peer.close()
        ibus.stop()
    print(f"{1 - failed} passed, {failed} failed")
    sys.exit(failed)


if __name__ == "__main__":
    main()
