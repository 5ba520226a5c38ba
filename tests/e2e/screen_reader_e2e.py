#!/usr/bin/python3
"""What a blind user hears of the real zarp-chat through a real screen reader.

Orca runs in the test's private D-Bus session with preferences of its own,
and speaks through a speech-dispatcher of the test's own whose only output
module writes each utterance, with the time it was handed over, into a file:
nothing is played, and nothing of the machine's settings is read or changed.
A peer on 127.0.0.1 plays the server. The file is what the user would have
heard, and when.

Printed figures: server line to speech (median and max over 20 lines), the
flood's utterance count, the events per second the client sent to the
accessibility bus while the flood ran, and how soon a line sent 0.5 s after
a flood was spoken.

Usage: screen_reader_e2e.py PATH/TO/zarp-chat
       screen_reader_e2e.py --orca PREFS_DIR FOCUS_LOG    (Orca, as this test starts it)
Exit 77 where Orca or speech-dispatcher cannot start. ZARP_CASES=REGEX runs
the cases whose names match; ZARP_ORCA_DEBUG=FILE has Orca log everything
it does there.
"""

import collections
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi
from gi.repository import GLib

from e2e_support import (CONNECT, DISCONNECT, HEADING, HOST, INPUT, TRANSCRIPT, Client, Failure, HeldPort, Peer,
                         end_process, pump, role, run_scenarios, wait_for, xdo)

SKIP = 77
# Orca's own first words once it is up and speaking.
ORCA_STARTED = "Screen reader on."
ORCA_START_TIMEOUT = 30.0
# Orca's word for a notification, which Orca 48 says on its own before one.
NOTIFICATION_ROLE = "notification"
# Records in the speech file: a record separator, the time, a tab, the text.
RECORD = "\x1e"


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


# --- Orca, as this test starts it ------------------------------------------------

def orca_main(prefs, focus_log):
    """Orca's own start, less two things of its launcher: the check for an
    Orca of this user anywhere on the machine (another test's would stop this
    one) and its option to kill that one. Each change of Orca's locus of
    focus is written to `focus_log` as it happens."""
    from orca import debug, orca  # pylint: disable=import-outside-toplevel

    if os.environ.get("ZARP_ORCA_DEBUG"):
        # Orca's own log of every event and decision, for a person to read.
        debug.debugLevel = debug.LEVEL_ALL
        debug.debugFile = open(os.environ["ZARP_ORCA_DEBUG"], "w", buffering=1, encoding="utf-8")

    try:
        # Newer Orca (48 on Debian 13): the focus and the settings each have
        # a manager object.
        from orca import focus_manager, settings_manager  # pylint: disable=import-outside-toplevel
        focus = focus_manager.get_manager()
        focus_owner, setter_name, locus = focus, "set_locus_of_focus", focus.get_locus_of_focus
        manager = settings_manager.get_manager()
        prefs_dir = manager.get_prefs_dir
    except ImportError:
        # Orca 43 (Debian 12): functions of the orca module, the focus in orca_state.
        from orca import orca_state  # pylint: disable=import-outside-toplevel
        focus_owner, setter_name = orca, "setLocusOfFocus"
        locus = lambda: orca_state.locusOfFocus  # noqa: E731
        manager = orca.getSettingsManager()
        prefs_dir = manager.getPrefsDir

    log = open(focus_log, "a", buffering=1, encoding="utf-8")
    set_locus = getattr(focus_owner, setter_name)

    def logged(*args, **kwargs):
        set_locus(*args, **kwargs)
        now = locus()
        try:
            said = f"{role(now)}\t{now.name}" if now else "\t"
        except GLib.Error:
            said = "gone\t"
        log.write(f"{time.time():.6f}\t{said}\n")
    setattr(focus_owner, setter_name, logged)

    # speech-dispatcher 0.12 (Debian 13) loses the length of a character's
    # or a key's message on its way to a generic module, which then hands
    # the shell bytes from elsewhere in place of the letter: here Orca's
    # letters reach the speech file as text, as its other words do.
    import speechd  # pylint: disable=import-outside-toplevel
    speechd.SSIPClient.char = lambda client, character: client.speak(character)
    speechd.SSIPClient.key = lambda client, key: client.speak(key)

    manager.activate(prefs, {})
    sys.path.insert(0, prefs_dir())
    sys.exit(orca.main())


class SpeechDispatcher:
    """A speech-dispatcher of this test's own, on a socket of its own, whose
    one output module appends what it is told to speak to `self.path`."""

    def __init__(self, scratch):
        self.path = os.path.join(scratch, "speech.txt")
        config = os.path.join(scratch, "speechd")
        os.makedirs(os.path.join(config, "modules"))
        os.makedirs(os.path.join(scratch, "speechd-log"))
        with open(os.path.join(config, "speechd.conf"), "w", encoding="utf-8") as conf:
            conf.write(f'LogLevel 4\nLogDir "{scratch}/speechd-log"\n'
                       # Nothing is played: the null device of ALSA for the
                       # module's mandatory audio set-up.
                       'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                       'AddModule "file" "sd_generic" "file.conf"\nDefaultModule file\n'
                       'DefaultLanguage "en"\n')
        with open(os.path.join(config, "modules", "file.conf"), "w", encoding="utf-8") as conf:
            # The module hands $DATA to the shell quoted; one record per
            # utterance, timed by the wall clock (the test's own times are too).
            conf.write(f'GenericExecuteSynth "printf \'\\\\036%s\\\\t%s\\\\n\' '
                       f'\\"$(date +%s.%N)\\" \\\'$DATA\\\' >> {self.path}"\n'
                       # One utterance stays one record however long it is: the
                       # module cuts after a delimiter followed by a blank, and
                       # a control character never stands in spoken text.
                       'GenericMaxChunkLength 1000000\nGenericDelimiters "\x01"\n'
                       # UTF-8 text for every language Orca may name: under
                       # the C locale Orca starts in, Python from 3.12 on names
                       # "c", where 3.11 names "en"; a language not listed
                       # here is written in Latin-1, every Hangul syllable a "?".
                       'GenericLanguage "en" "english" "utf-8"\n'
                       'GenericLanguage "c" "english" "utf-8"\n'
                       'GenericLanguage "ko" "korean" "utf-8"\n'
                       'AddVoice "en" "male1" "en"\nAddVoice "ko" "female1" "ko"\n')
        open(self.path, "w", encoding="utf-8").close()
        socket_path = os.path.join(scratch, "speechd.sock")
        self.address = f"unix_socket:{socket_path}"
        self.log = open(os.path.join(scratch, "speech-dispatcher.out"), "w+b")
        try:
            self.process = self._start(config, socket_path, scratch)
        except FileNotFoundError:
            skip("there is no speech-dispatcher (scripts/setup --for-tests installs it)")
        deadline = time.monotonic() + 10
        while not os.path.exists(socket_path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                said = self.log.read().decode("utf-8", "replace").strip()[-500:]
                skip(f"speech-dispatcher did not start ({said!r})")
            time.sleep(0.05)

    def _start(self, config, socket_path, scratch):
        return subprocess.Popen(
            ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
             "--communication-method", "unix_socket", "--socket-path", socket_path,
             "--pid-file", os.path.join(scratch, "speechd.pid")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def utterances(self):
        """(wall-clock time, text) of each utterance so far."""
        with open(self.path, encoding="utf-8", errors="replace") as speech:
            records = speech.read().split(RECORD)[1:]
        said = []
        for record in records:
            when, _, text = record.partition("\t")
            said.append((float(when), text.rstrip("\n")))
        return said

    def garbled_since(self, since):
        """Whether a record written since `since` (wall clock) carries
        SSIP's end-of-data line, a lone ".": spoken text never does (SSIP
        doubles such a dot), so it is speech-dispatcher 0.12's generic
        module writing memory from beyond the message into the record."""
        return any(re.search(r"(^|\n)\.(\n|$)", text) for when, text in self.utterances() if when >= since)

    def stop(self):
        end_process(self.process)
        self.log.close()


class Orca:
    """Orca for this session, with preferences in a folder of its own."""

    def __init__(self, scratch, speech):
        self.speech = speech
        self.focus_log = os.path.join(scratch, "orca-focus.txt")
        prefs = os.path.join(scratch, "orca-prefs")
        os.makedirs(prefs)
        home = os.path.join(scratch, "orca-home")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
                   XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
                   SPEECHD_ADDRESS=speech.address,
                   # English messages ("Screen reader on.") and a language
                   # that the speech module knows, whatever the user's locale.
                   LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   # Orca's GTK parts read settings: from memory, none written.
                   GSETTINGS_BACKEND="memory")
        env.pop("LANGUAGE", None)
        self.log = open(os.path.join(scratch, "orca.out"), "w+b")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.abspath(__file__), "--orca", prefs, self.focus_log],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + ORCA_START_TIMEOUT
        while not any(ORCA_STARTED in text for _, text in speech.utterances()):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                said = self.log.read().decode("utf-8", "replace").strip()[-800:]
                state = ("ended before it spoke" if self.process.poll() is not None
                         else f"did not speak within {ORCA_START_TIMEOUT:.0f} s")
                self.stop()
                speech.stop()
                skip(f"Orca {state} ({said!r})")
            time.sleep(0.05)

    def loci_of_focus(self, since=0.0):
        """(role, name) of each place Orca's focus went to since `since`."""
        with open(self.focus_log, encoding="utf-8") as log:
            entries = [line.split("\t", 2) for line in log.read().splitlines()]
        return [(role, name) for when, role, name in entries if float(when) >= since]

    def locus_of_focus(self):
        """(role, name) of where Orca's focus last went."""
        loci = self.loci_of_focus()
        return loci[-1] if loci else None

    def stop(self):
        end_process(self.process)
        self.log.close()


# --- what the user hears ----------------------------------------------------------

class Session:
    """Orca, its speech, one window online against the test's peer, and a
    count of every object event on the accessibility bus."""

    def __init__(self, binary, scratch):
        self.binary = binary
        self.scratch = scratch
        self.speech = SpeechDispatcher(scratch)
        self.orca = Orca(scratch, self.speech)
        self.events = []
        pyatspi.Registry.registerEventListener(self._on_event, "object")
        self.peer = None
        self.client = None

    def _on_event(self, event):
        self.events.append((time.time(), event.type))

    def open_window(self):
        self.client = Client(self.binary, self.scratch, "heard")
        # With no window manager a click activates the window: one on the
        # frame's empty lower part, which takes no focus itself.
        self.client.click_at(580, 300)
        self.client.wait_focus(HOST, "the window has just opened")

    def connect(self):
        if self.peer:
            self.peer.close()
        self.peer = Peer()
        self.client.go_online(self.peer)

    def said_since(self, since):
        return [(when, text) for when, text in self.speech.utterances() if when >= since]

    def told_since(self, since):
        """The utterances since `since` that say something of the window's:
        Orca 48 speaks a notification's role as an utterance of its own in
        front of its words (Orca 43 said the two as one)."""
        return [text for _, text in self.said_since(since) if text.strip() != NOTIFICATION_ROLE]

    def heard(self, text, since, timeout=10.0, exact=False):
        """When the first utterance since `since` holding `text` (or being
        it, but for blanks) was spoken, and what it said."""
        def said(utterance):
            return utterance.strip() == text if exact else text in utterance
        return wait_for(lambda: next(((when, utterance) for when, utterance in self.said_since(since)
                                      if said(utterance)), None),
                        f"{text!r} to be spoken; heard {[t for _, t in self.said_since(since)]}",
                        timeout)

    def stop(self):
        if self.client:
            self.client.kill()
        if self.peer:
            self.peer.close()
        self.orca.stop()
        self.speech.stop()



# --- the cases -----------------------------------------------------------------------

# Orca's locus of focus on the input line, as its log writes it.
ON_THE_INPUT_LINE = (str(pyatspi.ROLE_TEXT), INPUT)
LINE_WITHIN = 1.0  # s, from the server's send to the start of its speech
LAST_LINE_WITHIN = 2.0  # s, the flood's last line
FLOOD_UTTERANCES = 10  # at most, over a flood of 300 lines and its last line
PAUSE_AFTER_FLOOD = 0.5  # s, between a flood's end and the line after it
AFTER_FLOOD_WITHIN = 3.0  # s, from that line's send to the start of its speech
OFFLINE_WITHIN = 0.100  # s, from the click on 연결종료
LATENCY_LINES = 20
# The client speaks the next notification no sooner than the last one
# takes to speak (about 1 s for a short line): the cases leave it that long.
SPACING = 1.1


def settle(seconds):
    """Lets the accessibility bus deliver for that long."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        time.sleep(0.01)


def focus_stays_in_the_input_line(session, since):
    """Orca's focus went nowhere but the input line since `since`, and is there."""
    moves = session.orca.loci_of_focus(since)
    if any(locus != ON_THE_INPUT_LINE for locus in moves) or session.orca.locus_of_focus() != ON_THE_INPUT_LINE:
        raise Failure(f"Orca's locus of focus went to {moves or [session.orca.locus_of_focus()]}")


def hears_the_window_the_input_line_and_typing(session, figures):
    start = time.time()
    session.open_window()
    session.connect()
    session.heard("Zarp chatting", start)
    session.heard(INPUT, start)
    session.client.type("xyz")
    for letter in "xyz":
        session.heard(letter, start, exact=True)
    # Orca speaks a new focus before it notes it as its own.
    wait_for(lambda: session.orca.locus_of_focus() == ON_THE_INPUT_LINE,
             f"Orca's focus on the input line; it is on {session.orca.locus_of_focus()}")


def one_line_at_a_time(session, figures):
    """Each line, spoken within LINE_WITHIN; the focus stays where it was."""
    latencies = []
    first_sent = time.time()
    for number in range(1, LATENCY_LINES + 1):
        settle(SPACING)
        line = f"line {number} of {LATENCY_LINES}"
        sent = time.time()
        session.peer.send(f"{line}\r\n".encode())
        spoken, said = session.heard(line, sent)
        if said.count("line ") != 1:
            raise Failure(f"{line!r} was spoken as {said!r}")
        latencies.append(spoken - sent)
    figures["line to speech"] = latencies
    # Orca notes a new focus after it has spoken it: given time to.
    settle(SPACING)
    focus_stays_in_the_input_line(session, first_sent)
    slow = [f"{s * 1000:.0f} ms" for s in latencies if s > LINE_WITHIN]
    if slow:
        raise Failure(f"lines were spoken after {slow}")


def three_lines_in_one_packet(session, figures):
    settle(SPACING)
    lines = ["first of three", "second of three", "third of three"]
    sent = time.time()
    session.peer.send("".join(f"{line}\r\n" for line in lines).encode())
    _, said = session.heard(lines[-1], sent)
    settle(SPACING)
    utterances = session.told_since(sent)
    if len(utterances) != 1 or not all(line in utterances[0] for line in lines):
        raise Failure(f"three lines in one packet were spoken as {utterances}")


def hangul_as_sent(session, figures):
    settle(2 * SPACING)
    line = "안녕하세요 반갑습니다 오늘도 좋은 하루"
    sent = time.time()
    session.peer.send(f"{line}\r\n".encode())
    _, said = session.heard(line, sent)


def flood(session, lines, pace, then=b""):
    """Sends `lines` numbered lines over `pace` seconds from a thread of its
    own, then `then`; returns the thread and the times of its start and end."""
    times = {}

    def send():
        times["start"] = time.time()
        try:
            for batch in range(0, lines, 10):
                session.peer.send(b"".join(f"flood line {n:03} of the flood 홍수\r\n".encode()
                                           for n in range(batch, min(lines, batch + 10))))
                time.sleep(pace * 10 / lines)
        except OSError:
            return  # the client has left
        times["end"] = time.time()
        if then:
            session.peer.send(then)
    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    return sender, times


def flood_sent(sender, times):
    """Waits for the flood's thread; a Failure where the client left before
    the whole flood was sent, as when a case before it ended offline."""
    wait_for(lambda: not sender.is_alive(), "the flood to be sent", 20)
    if "end" not in times:
        raise Failure("the client left before the flood was sent")


def flood_then_a_last_line(session, figures):
    # Longer than the error report takes to speak: the flood's first lines
    # find the client quiet.
    settle(6.0)
    events_before = len(session.events)
    sender, times = flood(session, 300, 1.5, "마지막 줄 the last line\r\n".encode())
    flood_sent(sender, times)
    spoken, said = session.heard("the last line", times["end"])
    # Whatever else the flood brought is spoken by now.
    settle(2.0)
    utterances = session.told_since(times["start"])
    flood_events = [kind for when, kind in session.events[events_before:]
                    if times["start"] <= when <= times["end"]]
    figures["flood events"] = collections.Counter(flood_events)
    figures["flood utterances"] = utterances
    figures["flood events per second"] = len(flood_events) / (times["end"] - times["start"])
    figures["last line to speech"] = spoken - times["end"]
    if spoken - times["end"] > LAST_LINE_WITHIN:
        raise Failure(f"the last line was spoken {spoken - times['end']:.1f} s after it was sent")
    if len(utterances) > FLOOD_UTTERANCES:
        raise Failure(f"the flood was {len(utterances)} utterances: {utterances}")


def flood_a_pause_then_a_line(session, figures):
    """The flood's summary is short enough that a line sent after a pause
    is not kept waiting behind it."""
    # Longer than the summary of the case before takes to speak.
    settle(3.0)
    sender, times = flood(session, 300, 1.5)
    flood_sent(sender, times)
    settle(max(0.0, times["end"] + PAUSE_AFTER_FLOOD - time.time()))
    sent = time.time()
    session.peer.send("다음 줄 the line after the flood\r\n".encode())
    spoken, _ = session.heard("the line after the flood", sent)
    utterances = session.told_since(times["start"])
    figures["after the flood utterances"] = utterances
    figures["line after the flood to speech"] = spoken - sent
    if spoken - sent > AFTER_FLOOD_WITHIN:
        raise Failure(f"the line after the flood was spoken {spoken - sent:.1f} s after it was sent: {utterances}")
    if len(utterances) > FLOOD_UTTERANCES:
        raise Failure(f"the flood and the line were {len(utterances)} utterances: {utterances}")


def disconnect_during_a_flood(session, figures):
    enabled = []

    def on_enabled(event):
        if event.detail1 and event.source.name == CONNECT:
            enabled.append(time.monotonic())
    pyatspi.Registry.registerEventListener(on_enabled, "object:state-changed:enabled")
    box = session.client.controls[DISCONNECT].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2))
    sender, _ = flood(session, 600, 3.0)
    settle(1.0)
    clicked = time.monotonic()
    click = subprocess.Popen(["xdotool", "click", "1"])
    while not enabled:
        if time.monotonic() > clicked + 10:
            raise Failure("연결 was not told enabled after 연결종료")
        pump()
        time.sleep(0.001)
    click.wait(10)
    figures["연결종료 to Offline mode"] = enabled[0] - clicked
    session.client.wait_offline()
    sender.join(10)
    if enabled[0] - clicked > OFFLINE_WITHIN:
        raise Failure(f"Offline mode showed {(enabled[0] - clicked) * 1000:.0f} ms after 연결종료")


def the_socket_error_report(session, figures):
    """A refused connection: the report, heading and description, is spoken
    though the transcript is disabled in Offline mode. Then online again."""
    session.client.click(DISCONNECT)
    session.client.wait_offline()
    # Longer than the Hangul line takes to speak.
    settle(3.5)
    with HeldPort() as refusing:
        sent = time.time()
        session.client.connect_to(refusing.port)
        wait_for(lambda: HEADING in session.client.text(TRANSCRIPT), "the socket error report")
        _, said = session.heard("소켓 에러가 발생했습니다", sent)
    if "- " not in said:
        raise Failure(f"the report was spoken without its description: {said!r}")
    session.connect()


def print_figures(figures):
    latencies = figures.get("line to speech")
    if latencies:
        print(f"server line to speech over {len(latencies)} lines: "
              f"median {statistics.median(latencies) * 1000:.0f} ms, max {max(latencies) * 1000:.0f} ms")
    if "flood utterances" in figures:
        print(f"flood of 300 lines in 1.5 s and a last line: {len(figures['flood utterances'])} utterances, "
              f"the last line spoken {figures['last line to speech'] * 1000:.0f} ms after it was sent; "
              f"{figures['flood events per second']:.0f} events a second on the accessibility bus")
        print(f"  events by kind: {dict(figures['flood events'])}")
        for text in figures["flood utterances"]:
            print(f"  said: {text[:120]!r}")
    if "line after the flood to speech" in figures:
        print(f"a line {PAUSE_AFTER_FLOOD:.1f} s after a flood of 300 lines: spoken "
              f"{figures['line after the flood to speech'] * 1000:.0f} ms after it was sent")
        for text in figures["after the flood utterances"]:
            print(f"  said: {text[:120]!r}")
    if "연결종료 to Offline mode" in figures:
        print(f"연결종료 during a flood to Offline mode: {figures['연결종료 to Offline mode'] * 1000:.0f} ms")


def once_more_if_garbled(session, case, figures):
    """Runs the case, and once more where it failed on a record that the
    speech server's module garbled (SpeechDispatcher.garbled_since), a fault
    of that module and not of what it was told; a second failure stands."""
    started = time.time()
    try:
        case(session, figures)
    except Failure as failure:
        if not session.speech.garbled_since(started):
            raise
        print(f"the speech module garbled a record ({failure}); the case runs once more")
        case(session, figures)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--orca":
        orca_main(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    scratch = tempfile.mkdtemp(prefix="zarp-screen-reader-e2e-")
    session = Session(sys.argv[1], scratch)
    figures = {}
    cases = [
        case for case in [
        ("the window, the input line and typing are spoken", hears_the_window_the_input_line_and_typing),
        ("each line is spoken within 1 s, the focus stays", one_line_at_a_time),
        ("three lines in one packet are one utterance", three_lines_in_one_packet),
        ("a Hangul line is spoken as sent", hangul_as_sent),
        ("the socket error report is spoken", the_socket_error_report),
        ("a flood, then its last line", flood_then_a_last_line),
        ("a flood, a pause, then a line spoken within 3 s", flood_a_pause_then_a_line),
        ("연결종료 during a flood", disconnect_during_a_flood),
        ] if re.search(os.environ.get("ZARP_CASES", ""), case[0])
    ]
    try:
        run_scenarios([(name, lambda case=case: once_more_if_garbled(session, case, figures))
                       for name, case in cases],
                      (Failure, subprocess.SubprocessError, OSError, GLib.Error))
    finally:
        print_figures(figures)
        session.stop()
        print(f"logs of Orca and speech-dispatcher: {scratch}")


if __name__ == "__main__":
    main()
