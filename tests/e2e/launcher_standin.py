#!/usr/bin/env python3
"""A stand-in dock on the test's own session bus: records every launcher-entry update
(com.canonical.Unity.LauncherEntry.Update) as a JSON line in LOG.

  launcher_standin.py LOG
"""

import json
import sys

from gi.repository import Gio, GLib

log = sys.argv[1]


def on_update(connection, sender, path, interface, signal, params):
    app_uri, properties = params.unpack()
    with open(log, "a") as f:
        f.write(json.dumps({"app_uri": app_uri, "properties": properties,
                            "count_type": params.get_child_value(1).lookup_value(
                                "count", None).get_type_string()
                            if "count" in properties else None}) + "\n")


bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                     Gio.DBusSignalFlags.NONE, on_update)
# Ready once subscribed: the test waits for this name.
Gio.bus_own_name_on_connection(bus, "org.example.LauncherStandin", Gio.BusNameOwnerFlags.NONE,
                               None, None)
GLib.MainLoop().run()
