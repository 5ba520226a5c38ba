#!/usr/bin/python3
"""Waits, in a fresh D-Bus session, until the accessibility registry answers.

The first call on a new session starts the accessibility bus and its
registry. On a loaded machine the registry has been seen to take longer
than the 25 s that libatspi waits for its list of applications; libatspi
then keeps an empty desktop for the rest of the process, and no program is
ever found on it. So before a driver touches pyatspi, this asks the
registry itself, a few seconds at a time, until it answers.

Exit 0 once it answers; 75 (EX_TEMPFAIL) if it has not within the deadline,
so that the caller may start the session again.
"""

import sys
import time

from gi.repository import Gio, GLib

DEADLINE = 60.0
CALL_TIMEOUT_MS = 5000
TEMPFAIL = 75


def registry_answers(session):
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE,
                                CALL_TIMEOUT_MS, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                      "org.a11y.atspi.Accessible", "GetChildren", None, None,
                      Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    finally:
        bus.close_sync(None)


def main():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + DEADLINE
    while True:
        try:
            registry_answers(session)
            return 0
        except GLib.Error as error:
            if time.monotonic() > deadline:
                print(f"the accessibility registry did not answer in {DEADLINE:.0f} s: "
                      f"{error.message}", file=sys.stderr)
                return TEMPFAIL
            time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
