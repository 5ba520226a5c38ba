#!/usr/bin/python3
"""The real zarp-chat asks for attention under a real X11 window manager.

A private Xvfb with openbox managing it; the program and a second window
(xmessage), which the test activates as a person switching windows would
(xdotool, through the manager's _NET_ACTIVE_WINDOW). What the program asks
is read from its window's _NET_WM_STATE with xprop: a line from the server,
or a socket error report, while the other window is active sets
_NET_WM_STATE_DEMANDS_ATTENTION, without raising the window or taking the
focus; activating the window clears it; a line while the window is active
sets nothing. A peer on 127.0.0.1 is the chat server.

Usage: attention_e2e.py PATH/TO/zarp-chat SHOT_DIR
Exit 77, saying why, where Xvfb, openbox, xprop or xmessage is missing or
the window manager does not start.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import pyatspi

from e2e_support import (HEADING, START_TIMEOUT, TRANSCRIPT, Failure, end_process,
                         peer_and_client, run, run_scenarios, wait_for)

SKIP = 77
DEMANDS_ATTENTION = "_NET_WM_STATE_DEMANDS_ATTENTION"
# How long a line shown while the window is active is watched for a state
# that should not come: far longer than the state takes to come when away.
QUIET_SPELL = 1.0
TOOLS = ("Xvfb", "openbox", "xprop", "xmessage", "xdotool")


class PrivateDesktop:
    """Xvfb on a display of its own, managed by openbox with a home of its own."""

    def __init__(self, logs):
        self.processes = []
        self.log = open(os.path.join(logs, "desktop.log"), "w+b")
        read_end, write_end = os.pipe()
        # -displayfd: Xvfb picks a free display and writes its number once it
        # takes clients, so no two runs race for one.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise Failure(f"Xvfb gave no display: {self.said()}")
        self.display = f":{number}"
        os.environ["DISPLAY"] = self.display
        home = os.path.join(logs, "home")
        os.makedirs(home)
        manager_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=manager_env,
                                               stdin=subprocess.DEVNULL, stdout=self.log,
                                               stderr=self.log))
        wait_for(self._managed, "openbox to manage the display", timeout=START_TIMEOUT)

    def _managed(self):
        for process in self.processes:
            if process.poll() is not None:
                raise Failure(f"{process.args[0]} ended with exit code {process.returncode}: "
                              f"{self.said()}")
        return "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")

    def said(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace").strip()[-1500:]

    def stop(self):
        for process in reversed(self.processes):
            end_process(process)
        self.log.close()


def active_window():
    said = run("xprop", "-root", "_NET_ACTIVE_WINDOW")
    return int(said.rsplit(" ", 1)[-1], 16) if "window id" in said else None


def stacking():
    """The managed windows, bottom to top."""
    said = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(word.strip(","), 16) for word in said.split("#", 1)[-1].split()] if "#" in said else []


def wm_state(window):
    return run("xprop", "-id", str(window), "_NET_WM_STATE")


def demands_attention(window):
    return DEMANDS_ATTENTION in wm_state(window)


def activate(window):
    """As a person clicking a window's taskbar entry: through the manager."""
    run("xdotool", "windowactivate", "--sync", str(window))
    wait_for(lambda: active_window() == int(window), f"window {window} to be the active one")


def program_sees_itself(client, active):
    """Waits until the program takes its window for active (or not), as it
    tells screen readers: it learns of a switch from its own X events, a
    moment after the manager made it, and a line in that moment comes, for
    it, while the window is active. Returns how long that took."""
    started = time.monotonic()
    frame = client.app.getChildAtIndex(0)
    wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE) == active,
             f"the program to take its window for {'active' if active else 'inactive'}")
    return time.monotonic() - started


class Elsewhere:
    """The other window the user is in: a tiny X client of its own."""

    def __init__(self):
        self.process = subprocess.Popen(["xmessage", "-title", "elsewhere", "-geometry", "+760+520",
                                         "somewhere else"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = int(wait_for(self._find, "the other window"))

    def _find(self):
        try:
            ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                      "--name", "^elsewhere$").split()
        except subprocess.CalledProcessError:
            return None
        return ids[0] if ids else None

    def stop(self):
        end_process(self.process)


def arrives_and_asks(client, elsewhere, send, shown, what):
    """While the other window is active, `send` makes `shown` reach the
    transcript: the window demands attention, is not raised and takes no
    focus. Returns the seconds from the switch until the program took its
    window for inactive, and from the send until the state was set."""
    window = int(client.window)
    activate(elsewhere.window)
    lag = program_sees_itself(client, active=False)
    if demands_attention(window):
        raise Failure(f"the window demands attention before {what}: {wm_state(window)}")
    sent = time.monotonic()
    send()
    wait_for(lambda: demands_attention(window), f"the window to demand attention after {what}; "
             f"its state reads {wm_state(window).strip()!r}")
    delay = time.monotonic() - sent
    wait_for(lambda: shown in client.text(TRANSCRIPT), f"{what} in the transcript")
    if active_window() != elsewhere.window:
        raise Failure(f"after {what} the active window is {active_window()}, not the other one")
    order = stacking()
    if order.index(window) > order.index(elsewhere.window):
        raise Failure(f"after {what} the window was raised above the other one: {order}")
    return lag, delay


def attention_while_away(binary, shots, logs):
    elsewhere = Elsewhere()
    try:
        with peer_and_client(binary, logs, "attention") as (peer, client):
            window = int(client.window)
            wait_for(lambda: active_window() == window, "the new window to be active")
            client.go_online(peer)
            delays = {}

            line = "누가 불렀어요?\r\n"
            delays["a line"] = arrives_and_asks(client, elsewhere, lambda: peer.send(line.encode()),
                                                line, "a line")
            # The whole screen, the manager's frames and their titles included.
            shot = os.path.join(shots, "attention-1-away.png")
            run("import", "-window", "root", shot)
            print(f"screenshot: {shot}")
            # Coming to the window clears the mark.
            activate(window)
            wait_for(lambda: not demands_attention(window), "the attention state to clear on "
                     f"activation; it reads {wm_state(window).strip()!r}")
            program_sees_itself(client, active=True)

            # A line while the window is active: nothing asked.
            here = "여기 있어요\r\n"
            peer.send(here.encode())
            wait_for(lambda: here in client.text(TRANSCRIPT), "the line while active")
            deadline = time.monotonic() + QUIET_SPELL
            while time.monotonic() < deadline:
                if demands_attention(window):
                    raise Failure("a line while the window is active set the attention state")
                time.sleep(0.05)

            # Away again: a socket error report asks once more.
            def reset():
                peer.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                peer.conn.close()
            delays["an error report"] = arrives_and_asks(client, elsewhere, reset, HEADING,
                                                         "an error report")
            activate(window)
            wait_for(lambda: not demands_attention(window), "the attention state to clear again")
            for what, (lag, delay) in delays.items():
                print(f"{what} while away: demands attention {delay * 1000:.0f} ms after it was "
                      f"sent (the program took its window for inactive {lag * 1000:.0f} ms after "
                      "the switch)")
            client.quit()
    finally:
        elsewhere.stop()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, shots = sys.argv[1], sys.argv[2]
    for tool in TOOLS:
        if not shutil.which(tool):
            print(f"No {tool}: the attention test is skipped (scripts/setup --for-tests installs it).")
            sys.exit(SKIP)
    os.makedirs(shots, exist_ok=True)
    logs = tempfile.mkdtemp(prefix="zarp-attention-e2e-")
    try:
        desktop = PrivateDesktop(logs)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"The private desktop could not be started, so the attention test is skipped: {error}")
        sys.exit(SKIP)
    try:
        run_scenarios([("attention while away, under openbox",
                        lambda: attention_while_away(binary, shots, logs))])
    finally:
        desktop.stop()
        shutil.rmtree(logs, ignore_errors=True)


if __name__ == "__main__":
    main()
