"""Keeps a test's accessibility bus its own.

The accessibility bus launcher, started by the session bus on first use, puts its socket in
$XDG_RUNTIME_DIR/at-spi, or in ~/.cache/at-spi where the session bus has no XDG_RUNTIME_DIR: one
path for every session of the user, so that a test started beside another took over the other's
bus, and a screen reader and the game could end up on two different buses. The session bus
starts the launcher with its own environment, so the folder is given to it before anything asks
for the accessibility bus.
"""
import os

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def use_private_accessibility_bus(runtime_dir):
    """Makes the session bus start the accessibility bus in runtime_dir, a folder of the test's own."""
    os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
    os.environ["XDG_RUNTIME_DIR"] = runtime_dir
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", ({"XDG_RUNTIME_DIR": runtime_dir},)),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def accessibility_bus_address():
    """Where the accessibility bus is, as the session bus says."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]
