"""A home of the desktop's own: HOME and the XDG base folders, and the default browser the
XDG way."""

import os

SYSTEM_DATA = "/usr/share"
BROWSER_ENTRY = "tavlin-test-browser.desktop"


def home_environment(folder, runtime=True, hide_applications=True):
    """The variables of a fresh home under folder, whose folders this makes: HOME,
    XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME; XDG_RUNTIME_DIR when runtime; and,
    when hide_applications, XDG_DATA_DIRS with the system's data but not its applications,
    so that no installed program can stand in for a test's own default handler."""
    env = {}
    for key, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        env[key] = os.path.join(folder, name)
        os.makedirs(env[key], exist_ok=True)
    if runtime:
        env["XDG_RUNTIME_DIR"] = os.path.join(folder, "runtime")
        os.makedirs(env["XDG_RUNTIME_DIR"], exist_ok=True)
        # Whatever the umask: programs refuse a runtime folder that others can enter.
        os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    if hide_applications:
        system_data = os.path.join(folder, "system-data")
        os.makedirs(system_data)
        for name in os.listdir(SYSTEM_DATA):
            if name != "applications":
                os.symlink(os.path.join(SYSTEM_DATA, name), os.path.join(system_data, name))
        env["XDG_DATA_DIRS"] = system_data
    return env


def set_default_browser(env, name, command):
    """Makes command (a desktop entry's Exec line: %u is the URL) the default handler for
    http and https in env's home."""
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, BROWSER_ENTRY), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % (name, command))
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n"
                "x-scheme-handler/http=%s\nx-scheme-handler/https=%s\n"
                % (BROWSER_ENTRY, BROWSER_ENTRY))


def remove_default_browser(env):
    os.remove(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"))
    os.remove(os.path.join(env["XDG_DATA_HOME"], "applications", BROWSER_ENTRY))
