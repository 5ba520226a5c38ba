#!/usr/bin/python3
"""The real zarp-chat asks for attention under a real X11 window manager.

A private Xvfb with openbox managing it; the program and a second window
(xmessage), which the test activates as a person switching windows would
(xdotool, through the manager's _NET_ACTIVE_WINDOW). What the program asks
is read from its window with xprop: a line from the server, or a socket
error report, or the server ending the connection (its close order, or a
close the watchdog notices), while the other window is active sets the
window's _NET_WM_STATE_DEMANDS_ATTENTION and its urgency hint (WM_HINTS),
without raising the window or taking the focus; activating the window clears
both; a line while the window is active, or the user's own disconnect, sets
nothing. The same again in an Xvfb
with no window manager, where only the urgency hint can tell. A peer on
127.0.0.1 is the chat server.

Usage: attention_e2e.py PATH/TO/zarp-chat SHOT_DIR
Exit 77, saying why, where Xvfb, openbox, xprop or xmessage is missing or
the window manager does not start.
"""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import pyatspi

from e2e_support import (DISCONNECT, HEADING, POLL, START_TIMEOUT, TIMEOUT, TRANSCRIPT,
                         XVFB_START_LOCK, Failure, end_process, peer_and_client, run,
                         run_scenarios, wait_for)

SKIP = 77
DEMANDS_ATTENTION = "_NET_WM_STATE_DEMANDS_ATTENTION"
URGENT = "the urgency hint"
# How long a line shown while the window is active is watched for a state
# that should not come: far longer than the state takes to come when away.
QUIET_SPELL = 1.0
TOOLS = ("Xvfb", "openbox", "xprop", "xmessage", "xdotool")


class PrivateDesktop:
    """Xvfb on a display of its own, managed by openbox with a home of its
    own, or by no window manager at all."""

    def __init__(self, logs, managed):
        self.managed = managed
        self.processes = []
        scratch = tempfile.mkdtemp(dir=logs)
        self.log = open(os.path.join(scratch, "desktop.log"), "w+b")
        number = self._start_xvfb()
        if number is None:
            self.stop()
            raise Failure(f"Xvfb gave no display that takes clients: {self.said()}")
        os.environ["DISPLAY"] = f":{number}"
        if not managed:
            return
        home = os.path.join(scratch, "home")
        manager_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=manager_env,
                                               stdin=subprocess.DEVNULL, stdout=self.log,
                                               stderr=self.log))
        try:
            wait_for(self._managed, "openbox to manage the display", timeout=START_TIMEOUT)
            # openbox names itself the manager before its event loop runs,
            # and what reaches it in between is dropped: a window mapped then
            # (the other window, now and then under load) stayed unmapped and
            # unmanaged for good. A change of the number of desktops is made
            # by that loop alone, and asked again until it is, so once one
            # has gone through, every map request is seen.
            for desktops in (2, 1):
                wait_for(lambda: self._desktops_asked(desktops), f"openbox to run {desktops} desktops",
                         timeout=START_TIMEOUT)
        except (Failure, subprocess.SubprocessError, OSError):
            self.stop()
            raise

    def _start_xvfb(self):
        """Starts Xvfb and returns its display number once a client can
        connect to it, or None. Xvfb's own search for a free display tries to
        listen on each number in use below the one it takes, and that breaks
        the listening socket of the server already there (under load, a
        display then took no clients): so the number is chosen here, one no
        server holds, under the lock every X server of the tests starts under
        (scripts/with-xvfb takes it too), and Xvfb tries that one alone."""
        with open(XVFB_START_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for number in range(20, 100):
                if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    continue
                read_end, write_end = os.pipe()
                # -displayfd: Xvfb writes the number once it takes clients.
                xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                                         "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
                os.close(write_end)
                with os.fdopen(read_end) as told:
                    ready = told.readline().strip() == str(number)
                if ready and self._takes_clients(number):
                    self.processes.append(xvfb)
                    return str(number)
                end_process(xvfb)
        return None

    @staticmethod
    def _takes_clients(number):
        env = dict(os.environ, DISPLAY=f":{number}")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, timeout=TIMEOUT,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return True
            time.sleep(POLL)
        return False

    @staticmethod
    def _desktops_asked(count):
        run("xdotool", "set_num_desktops", str(count))
        return run("xprop", "-root", "_NET_NUMBER_OF_DESKTOPS").strip().endswith(f"= {count}")

    def _managed(self):
        for process in self.processes:
            if process.poll() is not None:
                raise Failure(f"{process.args[0]} ended with exit code {process.returncode}: "
                              f"{self.said()}")
        return ("window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
                and "not found" not in run("xprop", "-root", "_NET_CLIENT_LIST"))

    def switch_to(self, window):
        """As a person switching windows: through the manager's
        _NET_ACTIVE_WINDOW (a taskbar entry clicked), or, with no manager,
        by giving the window the keyboard."""
        if self.managed:
            run("xdotool", "windowactivate", "--sync", str(window))
            wait_for(lambda: active_window() == int(window), f"window {window} to be the active one")
        else:
            run("xdotool", "windowfocus", "--sync", str(window))

    def marks(self):
        """What the window carries while it asks for attention: the manager's
        state, where a manager keeps one, and the urgency hint."""
        return {DEMANDS_ATTENTION, URGENT} if self.managed else {URGENT}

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


def marks(window):
    """The window's marks: its demands-attention state and its urgency hint."""
    said = run("xprop", "-id", str(window), "_NET_WM_STATE", "WM_HINTS")
    return {mark for mark, told in ((DEMANDS_ATTENTION, DEMANDS_ATTENTION),
                                    (URGENT, "The urgency hint bit is set")) if told in said}


def wait_for_marks(window, expected, what):
    try:
        wait_for(lambda: marks(window) == expected, what)
    except Failure as failure:
        raise Failure(f"{failure}; the window carries {marks(window) or 'nothing'}") from None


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
        try:
            self.window = int(wait_for(self._find, "the other window"))
        except Failure:
            self.stop()
            raise

    def _find(self):
        try:
            ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                      "--name", "^elsewhere$").split()
        except subprocess.CalledProcessError:
            return None
        return ids[0] if ids else None

    def stop(self):
        end_process(self.process)


def arrives_and_asks(desktop, client, elsewhere, send, shown, what):
    """While the other window is active, `send` makes `shown` reach the
    transcript: the window is marked, and is neither raised nor activated.
    Returns the seconds from the switch until the program took its window
    for inactive, and from the send until it was marked."""
    window = int(client.window)
    desktop.switch_to(elsewhere.window)
    lag = program_sees_itself(client, active=False)
    if marks(window):
        raise Failure(f"the window carries {marks(window)} before {what}")
    sent = time.monotonic()
    send()
    wait_for_marks(window, desktop.marks(), f"the window to carry {desktop.marks()} after {what}")
    delay = time.monotonic() - sent
    wait_for(lambda: shown in client.text(TRANSCRIPT), f"{what} in the transcript")
    program_sees_itself(client, active=False)
    if desktop.managed:
        if active_window() != elsewhere.window:
            raise Failure(f"after {what} the active window is {active_window()}, not the other one")
        order = stacking()
        if order.index(window) > order.index(elsewhere.window):
            raise Failure(f"after {what} the window was raised above the other one: {order}")
    return lag, delay


def comes_back(desktop, client):
    """The user comes to the window: its marks go."""
    window = int(client.window)
    desktop.switch_to(window)
    wait_for_marks(window, set(), "the marks to go on activation")
    program_sees_itself(client, active=True)


def ends_and_asks(desktop, client, elsewhere, end, what):
    """While the other window is active, `end` ends the connection from the
    server's side: the window returns to offline mode and is marked, and the
    transcript is as it was, with nothing of the program's own in it."""
    before = client.text(TRANSCRIPT)
    delays = arrives_and_asks(desktop, client, elsewhere, end, before, what)
    client.wait_offline()
    if client.text(TRANSCRIPT) != before:
        raise Failure(f"after {what} the transcript reads {client.text(TRANSCRIPT)!r}, "
                      f"not {before!r}")
    return delays


def stays_unmarked(window, what):
    deadline = time.monotonic() + QUIET_SPELL
    while time.monotonic() < deadline:
        if marks(window):
            raise Failure(f"{what} set {marks(window)}")
        time.sleep(0.05)


def attention_while_away(desktop, binary, shots, logs):
    elsewhere = None
    kind = "openbox" if desktop.managed else "no-manager"
    try:
        elsewhere = Elsewhere()
        with peer_and_client(binary, logs, f"attention-{kind}") as (peer, client):
            if desktop.managed:
                wait_for(lambda: active_window() == int(client.window), "the new window to be active")
            else:
                desktop.switch_to(client.window)
            client.go_online(peer)
            delays = {}

            line = "누가 불렀어요?\r\n"
            delays["a line"] = arrives_and_asks(desktop, client, elsewhere,
                                                lambda: peer.send(line.encode()), line, "a line")
            # The whole screen, the manager's frames and their titles included.
            shot = os.path.join(shots, f"attention-{kind}-away.png")
            run("import", "-window", "root", shot)
            print(f"screenshot: {shot}")
            comes_back(desktop, client)

            # A line while the window is active: nothing asked.
            here = "여기 있어요\r\n"
            peer.send(here.encode())
            wait_for(lambda: here in client.text(TRANSCRIPT), "the line while active")
            stays_unmarked(int(client.window), "a line while the window is active")

            # Away again: a socket error report asks once more.
            def reset():
                peer.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                peer.conn.close()
            delays["an error report"] = arrives_and_asks(desktop, client, elsewhere, reset, HEADING,
                                                         "an error report")
            comes_back(desktop, client)

            # The server ends the connection while the user is away: by the
            # close order, and by closing it, which the watchdog notices.
            client.go_online(peer)
            delays["the close order"] = ends_and_asks(desktop, client, elsewhere,
                                                      lambda: peer.send(b"/X"), "the close order")
            comes_back(desktop, client)
            client.go_online(peer)
            delays["the server's close"] = ends_and_asks(desktop, client, elsewhere, peer.conn.close,
                                                         "the server's close")
            comes_back(desktop, client)

            # The user's own disconnect asks nothing, even pressed while the
            # window is not active (as a screen reader's action may).
            client.go_online(peer)
            desktop.switch_to(elsewhere.window)
            program_sees_itself(client, active=False)
            client.controls[DISCONNECT].queryAction().doAction(0)
            client.wait_offline()
            stays_unmarked(int(client.window), "the user's own disconnect")
            desktop.switch_to(client.window)
            for what, (lag, delay) in delays.items():
                print(f"{kind}: {what} while away: marked {delay * 1000:.0f} ms after it was "
                      f"sent (the program took its window for inactive {lag * 1000:.0f} ms after "
                      "the switch)")
            client.quit()
    finally:
        if elsewhere:
            elsewhere.stop()
        desktop.stop()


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
        managed = PrivateDesktop(logs, managed=True)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"The private desktop could not be started, so the attention test is skipped: {error}")
        sys.exit(SKIP)
    try:
        # One desktop at a time: each scenario stops its own.
        run_scenarios([
            ("attention while away, under openbox",
             lambda: attention_while_away(managed, binary, shots, logs)),
            ("attention while away, with no window manager",
             lambda: attention_while_away(PrivateDesktop(logs, managed=False), binary, shots, logs)),
        ])
    finally:
        shutil.rmtree(logs, ignore_errors=True)


if __name__ == "__main__":
    main()
