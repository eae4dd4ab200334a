#!/usr/bin/env python3
"""A stand-in desktop notification service (org.freedesktop.Notifications) on the test's own
session bus. It records every call as a JSON line in LOG, and TestClick(id) plays a person
clicking notification id: the service emits ActionInvoked(id, "default").

  notification_standin.py LOG
"""

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="TestClick"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

log = sys.argv[1]
next_id = [1]


def record(entry):
    with open(log, "a") as f:
        f.write(json.dumps(entry) + "\n")


def on_call(connection, sender, path, interface, method, params, invocation):
    args = params.unpack()
    if method == "Notify":
        app, _replaces, icon, summary, body, actions, hints, timeout = args
        notification_id = next_id[0]
        next_id[0] += 1
        image = hints.get("image-data")
        record({"call": "Notify", "id": notification_id, "app": app, "summary": summary,
                "body": body, "actions": list(actions), "icon": icon,
                "desktop_entry": hints.get("desktop-entry"),
                # (width, height, rowstride, alpha, bits, channels, bytes) as its size
                "image": list(image[:6]) + [len(image[6])] if image else None})
        invocation.return_value(GLib.Variant("(u)", (notification_id,)))
    elif method == "CloseNotification":
        record({"call": "CloseNotification", "id": args[0]})
        connection.emit_signal(None, PATH, NAME, "NotificationClosed",
                               GLib.Variant("(uu)", (args[0], 3)))
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("standin", "tests", "1", "1.2")))
    elif method == "TestClick":
        connection.emit_signal(None, PATH, NAME, "ActionInvoked",
                               GLib.Variant("(us)", (args[0], "default")))
        invocation.return_value(None)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(PATH, info, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None, None)
GLib.MainLoop().run()
