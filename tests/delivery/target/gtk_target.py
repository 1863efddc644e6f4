#!/usr/bin/python3
# A GTK 3 target window for the desktop tests: a text entry (or a password entry) beside a second
# entry, driven line by line on stdin as the Qt target is, with the commands the native tests use.
# Run by the system's python3, which has GObject introspection.

import argparse
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib  # noqa: E402

APPLICATION_ID = "app.sovri.testgtk"
# GTK 3 names its Wayland window after the program, before it starts.
GLib.set_prgname(APPLICATION_ID)

from gi.repository import Gdk, Gio, Gtk  # noqa: E402


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def hexed(text):
    return text.encode("utf-8").hex()


class Target:
    def __init__(self, application, options):
        self.window = Gtk.ApplicationWindow(application=application, title=options.heading)
        self.window.set_default_size(480, 160)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        self.main = Gtk.Entry()
        self.main.set_text(options.text)
        if options.field == "password":
            self.main.set_visibility(False)
        self.other = Gtk.Entry()
        box.pack_start(self.main, False, False, 0)
        box.pack_start(self.other, False, False, 0)
        self.window.add(box)
        self.window.show_all()
        self.main.grab_focus()
        self.buffer = b""
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.readable)
        reply("ready")

    def readable(self, fd, condition):
        chunk = os.read(fd, 4096)
        if not chunk:
            self.window.get_application().quit()
            return False
        self.buffer += chunk
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            reply(self.answer(line.decode("utf-8")))
        return True

    def answer(self, command):
        verb, _, rest = command.partition(" ")
        entry = self.other if rest == "other" else self.main
        if verb == "pid":
            return str(os.getpid())
        if verb == "focus":
            entry.grab_focus()
            return "ok"
        if verb == "active":
            # Whether its window has the keyboard (a system dialog may have taken it).
            return "yes" if self.window.is_active() else "no"
        if verb == "set":
            # As a user's edit: the caret ends after the text.
            self.main.set_text(rest)
            self.main.set_position(-1)
            return "ok"
        if verb == "select":
            start, length = (int(part) for part in rest.split(" ")[:2])
            self.main.select_region(start, start + length)
            return "ok"
        if verb == "caret":
            self.main.set_position(int(rest))
            return "ok"
        if verb == "value":
            return "value " + hexed(entry.get_text())
        if verb == "clipboard":
            # The clipboard's text as this toolkit reads it from whoever owns it.
            text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
            return "clip text/plain=" + hexed(text or "")
        return "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--field", default="line", choices=["line", "password"])
    parser.add_argument("--text", default="")
    parser.add_argument("--heading", default="Sovri Target")
    # The Qt target's options the harness passes to every target.
    options, _ = parser.parse_known_args()
    # Two targets at once are two processes, not one application's two windows.
    application = Gtk.Application(application_id=APPLICATION_ID, flags=Gio.ApplicationFlags.NON_UNIQUE)
    targets = []
    application.connect("activate", lambda app: targets.append(Target(app, options)))
    return application.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
