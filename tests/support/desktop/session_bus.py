"""A D-Bus session bus of the desktop's own, as a desktop session has: without one GLib
autolaunches a bus that outlives the test (and whose launcher stays in the first program's
session)."""

import os

from .processes import StartError, log_tail, read_line, start_daemon, stop_group

# Starts no services: a portal or other daemon it started would serve programs from outside
# the desktop's process tree, and outlive it.
CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """dbus-daemon for the programs of env, listening in folder; sets
    DBUS_SESSION_BUS_ADDRESS in env. services: the system's session configuration, which
    starts the services it knows on demand (the accessibility bus among them)."""

    def __init__(self, env, folder, services=False, timeout=30):
        self.log = os.path.join(folder, "session-bus.log")
        if services:
            args = ["dbus-daemon", "--session", "--address=unix:tmpdir=" + folder]
        else:
            config = os.path.join(folder, "session-bus.conf")
            with open(config, "w") as f:
                f.write(CONFIG % folder)
            args = ["dbus-daemon", "--config-file=" + config]
        read_fd, write_fd = os.pipe()
        try:
            self.process = start_daemon(args + ["--nofork", "--print-address=%d" % write_fd],
                                        env, log=self.log, pass_fds=[write_fd])
        finally:
            os.close(write_fd)
        try:
            self.address = read_line(read_fd, self.process, "dbus-daemon", timeout)
        except StartError as e:
            self.close()
            raise StartError("%s; its log: %s" % (e, log_tail(self.log))) from None
        finally:
            os.close(read_fd)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address

    def close(self):
        stop_group(self.process)
