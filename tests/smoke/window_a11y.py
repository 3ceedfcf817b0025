#!/usr/bin/python3
"""The real window driven through the accessibility bus, as a screen reader or a person with the
keyboard meets it: every control named, Connect pressed, the play-list read as a table, a row
played and the playback bar used; against the simulated device on loopback.

Run by window-a11y, which starts the virtual display, the session bus and the accessibility bus.
Usage: window_a11y.py VELTRANE DEVICESIM
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspidriver import (fail, find, label_texts, nodes, press, role_and_name, showing, start_sim,  # noqa: E402
                         start_window, wait_for)


def main():
    veltrane, devicesim = sys.argv[1], sys.argv[2]
    sim, ports = start_sim(devicesim, "--sample-playlist")
    app_proc, frame = start_window(veltrane, ports)
    try:
        # Every control without a text of its own carries a name.
        for role, name in [("push button", "Connect screen"), ("push button", "Play-list screen"),
                           ("push button", "Function screen"), ("push button", "Adjustment screen"),
                           ("push button", "Power"), ("push button", "Play or pause"), ("push button", "Previous"),
                           ("push button", "Next"), ("image", "Connection"), ("push button", "Connect"),
                           ("push button", "Search a shared network")]:
            wait_for(f"{role} '{name}'", lambda: find(frame, role, name), 5)
        unnamed = []
        for node in nodes(frame):
            read = role_and_name(node)
            if read and read[0] in ("push button", "check box", "combo box", "slider", "text") and not read[1] \
                    and showing(node):
                unnamed.append(read[0])
        if unnamed:
            fail("controls without a name: " + ", ".join(unnamed))

        press(frame, "push button", "Connect")
        wait_for("the connected indicator", lambda: "Connected" in label_texts(frame))
        table = wait_for("the play-list table", lambda: find(frame, "table", "Play-list"))
        wait_for("three rows", lambda: table.queryTable().nRows == 3)
        cells = table.queryTable()
        row = wait_for("row 2's cells", lambda: [cells.getAccessibleAt(1, c).name for c in range(cells.nColumns)])
        if row[0] != "2" or row[2] != "logo.mp4" or row[3] != "0.3M" or "2" not in row[4] or row[5] != "Delete":
            fail(f"row 2 reads {row}")

        # Select row 3 and play the next one: the device plays row 1 again (the list wraps).
        if not cells.addRowSelection(2):
            fail("row 3 could not be selected")
        wait_for("row 3 selected", lambda: cells.isRowSelected(2))
        press(frame, "push button", "Next")
        wait_for("playback of the first row", lambda: "Playing the selected entry." in label_texts(frame))
        press(frame, "push button", "Power")
        wait_for("the display switched off", lambda: "The display is switched off." in label_texts(frame))
        print("window driven through the accessibility bus: named controls, connect, table rows, next, power")
    finally:
        # The window first: it must not see the device go.
        for proc in (app_proc, sim):
            proc.terminate()
            proc.wait(10)


main()
