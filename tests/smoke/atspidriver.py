"""Driving the real window through the accessibility bus: find controls by role and name, press
them, read texts; and start the simulated device and the window pinned to it. Shared by the
accessibility test and the screenshot script."""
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
        if action.getName(i) in ("Press", "press", "click", "Toggle"):
            action.doAction(i)
            return node
    fail(f"{role} '{name}' has no press action")


def label_texts(root):
    return [n.name for n in nodes(root) if showing(n) and n.getRoleName() == "label"]


def start_sim(devicesim, *options):
    """The simulated device on loopback, on ports the system picks; returns (process, ports)."""
    sim = subprocess.Popen([devicesim, "--control-port", "0", "--file-port", "0", "--quiet", *options],
                           stdout=subprocess.PIPE, text=True)
    ports = {}
    for _ in range(50):
        if len(ports) == 2:
            break
        line = sim.stdout.readline()
        if not line:
            fail("the simulator did not start")
        key, value = line.split()
        ports[key] = value
    if len(ports) < 2:
        fail("the simulator did not print its ports")
    return sim, ports


def start_window(veltrane, ports):
    """The window pinned to the simulator, reachable on the accessibility bus; returns (process, frame)."""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    proc = subprocess.Popen([veltrane, "--device", "127.0.0.1", "--control-port", ports["control-port"],
                             "--file-port", ports["file-port"]], env=env)

    def the_app():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "veltrane":
                return app
        return None

    app = wait_for("the window on the accessibility bus", the_app, 20)
    frame = wait_for("the main window", lambda: find(app, "frame", "VeltraneV1.4") or find(app, "frame"))
    return proc, frame
