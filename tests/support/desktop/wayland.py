"""A Wayland compositor of the desktop's own: weston's headless backend (no outputs to see, no
input devices), ready once its socket is there."""

import os

from .processes import StartError, ended, log_tail, start_daemon, stop_group, wait_for

WESTON_ARGS = ("--idle-time=0", "--no-config")


class Weston:
    """Sets WAYLAND_DISPLAY in env, whose XDG_RUNTIME_DIR holds the socket; logs to folder."""

    def __init__(self, env, folder, socket="wayland-tavlin", args=WESTON_ARGS, timeout=60):
        self.log = os.path.join(folder, "weston.log")
        env["WAYLAND_DISPLAY"] = socket
        self.socket = os.path.join(env["XDG_RUNTIME_DIR"], socket)
        self.process = start_daemon(
            ["weston", "--backend=headless-backend.so", "--socket=" + socket,
             "--log=" + self.log] + list(args), env)
        try:
            wait_for(self.listens, timeout=timeout, what="weston")
        except BaseException as e:
            self.close()
            if isinstance(e, AssertionError):
                raise StartError("%s; its log: %s" % (e, log_tail(self.log))) from None
            raise

    def listens(self):
        """Its socket is there: clients that connect now are served once its loop runs."""
        if ended(self.process):
            raise StartError("weston ended; its log: %s" % log_tail(self.log))
        return os.path.exists(self.socket)

    def close(self):
        stop_group(self.process)
