#!/usr/bin/env python3
"""Reads and works the shell's widgets through the accessibility bus (AT-SPI), as assistive
technology does: what a person sees in menus, bars and dialogs. Run with Debian's Python.

  a11y_probe.py tree PID            JSON list of [role, name, showing] for every widget
  a11y_probe.py press PID ROLE NAME  does the first action of the first showing match
  a11y_probe.py page PID            JSON list of [role, name, focused] in the page's content
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    try:
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        yield node, node.get_role_name(), node.get_name() or "", showing
        count = node.get_child_count()
    except Exception:  # a widget that went away while walking
        return
    # A web page's own content is not the shell's; skip its subtree.
    if node.get_role_name() in ("document web", "document frame"):
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def page(node, depth=0):
    """The web page's own content, as a screen reader reads it."""
    if node is None or depth > 80:
        return
    try:
        role = node.get_role_name()
        count = node.get_child_count()
    except Exception:
        return
    if role in ("document web", "document frame") or depth > 0:
        focused = node.get_state_set().contains(Atspi.StateType.FOCUSED)
        yield role, node.get_name() or "", focused
        for i in range(count):
            try:
                yield from page(node.get_child_at_index(i), depth + 1)
            except Exception:
                continue
        return
    for i in range(count):
        try:
            yield from page(node.get_child_at_index(i), 0)
        except Exception:
            continue


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    app = application(pid)
    if app is None:
        print("null")
        return
    if command == "tree":
        print(json.dumps([[role, name, showing] for _, role, name, showing in walk(app)]))
    elif command == "page":
        print(json.dumps([list(entry) for entry in page(app)]))
    elif command == "press":
        role, name = sys.argv[3], sys.argv[4]
        for node, node_role, node_name, showing in walk(app):
            if showing and node_role == role and node_name == name:
                node.get_action_iface().do_action(0)
                print("true")
                return
        print("false")


main()
