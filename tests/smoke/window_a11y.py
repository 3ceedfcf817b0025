#!/usr/bin/python3
"""The real window driven through the accessibility bus, as a screen reader or a person with the
keyboard meets it: every control named, Connect pressed, the play-list read as a table, a row
played and the playback bar used; against the simulated device on loopback.

Run by window-a11y, which starts the virtual display, the session bus and the accessibility bus.
Usage: window_a11y.py VELTRANE DEVICESIM
"""
import os
import subprocess
import sys
import time

import pyatspi


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def wait_for(what, probe, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def nodes(root):
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        try:
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            pass


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(root, role, name=None):
    for node in nodes(root):
        try:
            if node.getRoleName() == role and (name is None or node.name == name) and showing(node):
                return node
        except Exception:
            continue
    return None


def press(root, role, name):
    node = wait_for(f"{role} '{name}'", lambda: find(root, role, name))
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    fail(f"{role} '{name}' has no press action")


def label_texts(root):
    return [n.name for n in nodes(root) if showing(n) and n.getRoleName() == "label"]


def main():
    veltrane, devicesim = sys.argv[1], sys.argv[2]
    sim = subprocess.Popen([devicesim, "--control-port", "0", "--file-port", "0", "--sample-playlist", "--quiet"],
                           stdout=subprocess.PIPE, text=True)
    ports = {}
    while len(ports) < 2:
        line = sim.stdout.readline()
        if not line:
            fail("the simulator did not start")
        key, value = line.split()
        ports[key] = value
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    app_proc = subprocess.Popen([veltrane, "--device", "127.0.0.1", "--control-port", ports["control-port"],
                                 "--file-port", ports["file-port"]], env=env)
    try:
        def the_app():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == "veltrane":
                    return app
            return None
        app = wait_for("the window on the accessibility bus", the_app, 20)
        frame = wait_for("the main window", lambda: find(app, "frame", "VeltraneV1.4"))

        # Every control without a text of its own carries a name.
        for role, name in [("push button", "Connect screen"), ("push button", "Play-list screen"),
                           ("push button", "Function screen"), ("push button", "Adjustment screen"),
                           ("push button", "Power"), ("push button", "Play or pause"), ("push button", "Previous"),
                           ("push button", "Next"), ("image", "Connection"), ("push button", "Connect"),
                           ("push button", "Search a shared network")]:
            wait_for(f"{role} '{name}'", lambda: find(frame, role, name), 5)
        unnamed = [n.getRoleName() for n in nodes(frame)
                   if showing(n) and n.getRoleName() in ("push button", "check box", "combo box", "slider", "text")
                   and not n.name]
        if unnamed:
            fail("controls without a name: " + ", ".join(unnamed))

        press(frame, "push button", "Connect")
        wait_for("the connected indicator", lambda: "Connected" in label_texts(frame))
        table = wait_for("the play-list table", lambda: find(frame, "table", "Play-list"))
        wait_for("three rows", lambda: table.queryTable().nRows == 3)
        cells = table.queryTable()
        row = [cells.getAccessibleAt(1, c).name for c in range(cells.nColumns)]
        if row[0] != "2" or row[2] != "logo.mp4" or row[3] != "0.3M" or "2" not in row[4] or row[5] != "Delete":
            fail(f"row 2 reads {row}")

        # Select row 3 and play the next one: the device plays row 1 again (the list wraps).
        cells.addRowSelection(2)
        time.sleep(0.3)
        press(frame, "push button", "Next")
        wait_for("playback of the first row", lambda: "Playing the selected entry." in label_texts(frame))
        press(frame, "push button", "Power")
        wait_for("the display switched off", lambda: "The display is switched off." in label_texts(frame))
        print("window driven through the accessibility bus: named controls, connect, table rows, next, power")
    finally:
        app_proc.terminate()
        sim.terminate()
        app_proc.wait(10)
        sim.wait(10)


main()
