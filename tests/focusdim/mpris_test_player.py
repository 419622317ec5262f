#!/usr/bin/python3
"""MPRIS test players on the session bus, for the media adapter's tests.

Usage: mpris_test_player.py DIR NAME=STATUS...
Each NAME becomes org.mpris.MediaPlayer2.NAME on its own connection, starting in STATUS
("Playing", "Paused" or "Stopped"). DIR/state holds one "NAME=STATUS" line per player, rewritten
on every change; DIR/address is written once every player is on the bus. Ends when standard input
closes.
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PLAYER = "org.mpris.MediaPlayer2.Player"


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


class Player(dbus.service.Object):
    def __init__(self, connection, name, status, changed):
        self.bus_name = dbus.service.BusName("org.mpris.MediaPlayer2." + name, connection)
        super().__init__(connection, "/org/mpris/MediaPlayer2")
        self.name, self.status, self.changed = name, status, changed

    def set_status(self, status):
        self.status = status
        self.changed()

    @dbus.service.method(PLAYER)
    def Pause(self):
        if self.status == "Playing":
            self.set_status("Paused")

    @dbus.service.method(PLAYER)
    def Play(self):
        self.set_status("Playing")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface == PLAYER and prop == "PlaybackStatus":
            return dbus.String(self.status)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")


def main():
    folder = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    players = []

    def changed():
        write_atomically(os.path.join(folder, "state"), "".join(f"{p.name}={p.status}\n" for p in players))

    for player in sys.argv[2:]:
        name, status = player.split("=", 1)
        players.append(Player(dbus.bus.BusConnection(address), name, status, changed))
    changed()
    write_atomically(os.path.join(folder, "address"), address)

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, lambda *a: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()
