"""Driving the real window through the accessibility bus: find controls by role and name, press
them, read texts; and start the simulated device and the window pinned to it. Shared by the
accessibility test and the screenshot script.

The tree changes under the reader's feet (a screen is swapped, a row is redrawn): an object that has
gone away between being listed and being read is skipped, and a wait reads again. Every process
started here is watched while waiting, so that one that ends fails the run at once, and stopped
when the run ends however it ends, so that none outlives it."""
import atexit
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# What a call on an object that has gone away raises ("No such object path", "Unknown object").
Gone = GLib.Error

_started = []  # (what, process), in the order started


def _stop_started():
    for _, proc in reversed(_started):
        if proc.poll() is None:
            proc.terminate()
    for _, proc in reversed(_started):
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


atexit.register(_stop_started)


def start(what, args, **options):
    """A process that the run watches and stops at its end."""
    proc = subprocess.Popen(args, **options)
    _started.append((what, proc))
    return proc


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def _check_started():
    for what, proc in _started:
        status = proc.poll()
        if status is not None:
            fail(f"{what} ended with status {status}")


def wait_for(what, probe, timeout=10.0):
    end = time.monotonic() + timeout
    last_error = None
    while True:
        _check_started()
        try:
            found = probe()
        except Gone as error:
            found, last_error = None, error
        if found:
            return found
        if time.monotonic() >= end:
            break
        time.sleep(0.1)
    fail("timed out waiting for " + what + (f" (last error: {last_error})" if last_error else ""))


def nodes(root):
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        try:
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Gone:
            pass


def role_and_name(node):
    """(role, name) of the node, or None when it has gone away."""
    try:
        return node.getRoleName(), node.name
    except Gone:
        return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Gone:
        return False


def find(root, role, name=None):
    for node in nodes(root):
        read = role_and_name(node)
        if read and read[0] == role and (name is None or read[1] == name) and showing(node):
            return node
    return None


def press(root, role, name):
    def pressable():
        node = find(root, role, name)
        if node is None:
            return None
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click", "Toggle"):
                return node, action, i
        fail(f"{role} '{name}' has no press action")

    # Found again until it holds still; pressed once, since a press repeated could do more.
    node, action, i = wait_for(f"{role} '{name}'", pressable)
    if not action.doAction(i):
        fail(f"{role} '{name}' did not take the press")
    return node


def label_texts(root):
    texts = []
    for node in nodes(root):
        read = role_and_name(node)
        if read and read[0] == "label" and showing(node):
            texts.append(read[1])
    return texts


def start_sim(devicesim, *options):
    """The simulated device on loopback, on ports the system picks; returns (process, ports)."""
    sim = start("the simulator", [devicesim, "--control-port", "0", "--file-port", "0", "--quiet", *options],
                stdout=subprocess.PIPE, text=True)
    ports = {}
    for _ in range(50):
        if len(ports) == 2:
            break
        line = sim.stdout.readline()
        if not line:
            fail(f"the simulator did not start (status {sim.wait(10)})")
        key, value = line.split()
        ports[key] = value
    if len(ports) < 2:
        fail("the simulator did not print its ports")
    return sim, ports


def start_window(veltrane, ports):
    """The window pinned to the simulator, reachable on the accessibility bus; returns (process, frame)."""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    proc = start("the window", [veltrane, "--device", "127.0.0.1", "--control-port", ports["control-port"],
                                "--file-port", ports["file-port"]], env=env)

    def the_app():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "veltrane":
                return app
        return None

    app = wait_for("the window on the accessibility bus", the_app, 20)
    frame = wait_for("the main window", lambda: find(app, "frame", "VeltraneV1.4") or find(app, "frame"))
    return proc, frame
