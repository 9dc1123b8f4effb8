#!/usr/bin/python3
"""Prints what a screen reader finds in the program with process id PID: one JSON line per node,
{"role": ..., "name": ..., "x": ..., "y": ..., "width": ..., "height": ..., "focused": ...}, in the
reader's order (depth first), then "end"; x and y are the node's top left on the screen (a list's
children come in the order they were made, not as shown), `focused` whether it has the keyboard
focus. Text, buttons, radio buttons and tabs only. Exit code 2 when the program is not (yet) on the
accessibility bus.

usage: atspi_names.py PID   (DISPLAY and DBUS_SESSION_BUS_ADDRESS of the program's desktop)
"""
import json
import sys

import pyatspi

PID = int(sys.argv[1])
ROLES = {"label", "static", "push button", "page tab", "radio button"}


def walk(node, depth, out):
    if node is None or depth > 60:
        return
    try:
        role = node.getRoleName()
        if role in ROLES and node.name:
            try:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                x, y, width, height = box.x, box.y, box.width, box.height
            except Exception:
                x = y = width = height = 0
            try:
                focused = node.getState().contains(pyatspi.STATE_FOCUSED)
            except Exception:
                focused = False
            out.append({"role": role, "name": node.name, "x": x, "y": y, "width": width, "height": height,
                        "focused": focused})
        for child in node:
            walk(child, depth + 1, out)
    except Exception:  # a node dropped while walking: the caller reads again
        pass


for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == PID:
        found = []
        walk(app, 0, found)
        for entry in found:
            print(json.dumps(entry, ensure_ascii=False))
        print("end")
        sys.exit(0)
sys.exit(2)
