#!/usr/bin/python3
"""First use as a person does it, on installed programs, seen and driven
through the accessibility bus and the pointer: reads the pairing code off the
viewer window, presses Connect in Tavlore, types the code into the dialog,
waits for "Connected" and the image list, presses Next and sees the viewer
change its picture.

Usage: first_use_driver.py <prefix>/bin <pictures folder>
Runs inside a session bus with the accessibility bus up, on $DISPLAY. The
programs' output is discarded: everything is read off their windows.
Exit 0 on success, 1 with one FAIL line naming the step that went wrong.
"""
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LIMIT = 20.0  # seconds: every wait ends after this at the latest
children = []


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, find, limit=LIMIT):
    """Polls `find` until it returns something true; fails naming `what`."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        # The client learns of new applications and changes from events.
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        try:
            found = find()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail(what)


def walk(node, depth=0):
    """Every accessible object under `node`, depth first (bounded depth)."""
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def application(name):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            app.clear_cache()
            return app
    return None


def find(app_name, role, name=None, showing=True):
    """The first object of `role` (and `name`) in the named application."""
    app = application(app_name)
    if app is None:
        return None
    for node in walk(app):
        if (role is not None and node.get_role_name() != role) or (name is not None and node.get_name() != name):
            continue
        if showing and not node.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        return node
    return None


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def click(node):
    """A left click at the middle of the object, as a person does."""
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def start(program, *arguments):
    children.append(
        subprocess.Popen([program, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL))


def main():
    bin_dir, pictures = sys.argv[1], sys.argv[2]
    Atspi.init()
    viewer_env = dict(os.environ)
    # As on two machines: the viewer keeps its settings apart from Tavlore's.
    viewer_env["XDG_CONFIG_HOME"] = os.path.join(os.environ["HOME"], "viewer-config")
    children.append(
        subprocess.Popen([os.path.join(bin_dir, "tavlore-viewer"), pictures], env=viewer_env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    # The code, as the viewer shows it over the picture.
    overlay = wait_for("the viewer shows no pairing code on the accessibility bus",
                       lambda: next((node for node in walk(application("Tavlore Viewer") or None)
                                     if node.get_name() == "Pairing code"
                                     and node.get_state_set().contains(Atspi.StateType.SHOWING)), None))
    shown = overlay.get_description()
    match = re.search(r"Pair Tavlore with this viewer: ([A-Z0-9]{5})-([A-Z0-9]{5})", shown)
    if not match:
        fail("the pairing code's text does not hold a code in two groups of five: " + repr(shown))
    code = match.group(1) + match.group(2)
    print("read the code off the viewer: " + match.group(1) + "-" + match.group(2), flush=True)
    picture = wait_for("the viewer's picture is not on the accessibility bus",
                       lambda: find("Tavlore Viewer", None, "Picture"))
    first_picture = wait_for("the viewer shows no picture", picture.get_description)
    # Beside Tavlore, not under it.
    subprocess.run(["sh", "-c", "xdotool search --name '^Tavlore Viewer: ' | head -n 1 | "
                    "xargs -r -I{} xdotool windowmove {} 1120 0"], check=False)

    start(os.path.join(bin_dir, "tavlore"))
    connect = wait_for("Tavlore shows no Connect button", lambda: find("Tavlore", "push button", "Connect"))
    time.sleep(0.5)  # mapped and placed
    click(connect)
    dialog = wait_for("Connect opened no \"Pairing code\" dialog", lambda: find("Tavlore", "dialog", "Pairing code"))
    edit = wait_for("the dialog has no \"Pairing code\" edit",
                    lambda: next((node for node in walk(dialog) if node.get_name() == "Pairing code"
                                  and node.get_role_name() in ("text", "entry", "password text")), None))
    click(edit)
    subprocess.run(["xdotool", "type", "--delay", "30", code], check=True)
    wait_for("the typed code did not reach the dialog's edit", lambda: text_of(edit) == code, limit=5)
    ok = next((node for node in walk(dialog) if node.get_role_name() == "push button" and node.get_name() == "OK"),
              None)
    if ok is None:
        fail("the dialog has no OK button")
    click(ok)

    wait_for("Tavlore did not say \"Connected\"", lambda: find("Tavlore", "label", "Connected"))
    memo = wait_for("Tavlore shows no image list",
                    lambda: next((node for node in walk(application("Tavlore"))
                                  if node.get_role_name() == "text" and node.get_name() != "Pairing code"
                                  and first_picture in text_of(node)), None), limit=5)
    print("Tavlore is connected and lists: " + " | ".join(text_of(memo).splitlines()), flush=True)

    click(wait_for("Tavlore shows no Next button", lambda: find("Tavlore", "push button", "Next image")))
    after = wait_for("the viewer did not change its picture after Next",
                     lambda: (lambda now: now if now and now != first_picture else None)(picture.get_description()))
    print("the viewer went from " + repr(first_picture) + " to " + repr(after), flush=True)
    print("PASS", flush=True)


try:
    main()
finally:
    for child in children:
        child.terminate()
    for child in children:
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            child.kill()
