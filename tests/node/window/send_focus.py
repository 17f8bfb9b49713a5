# Plays a person with a screen reader at the wallet window's Send page,
# through the accessibility tree and the keyboard: unlocks, opens Send from
# the dashboard, tabs to "Review send" and presses Space, then reads which
# node has the focus while the page looks up an earlier transaction.
# Usage: send_focus.py PASSWORD WINDOW_PID WAIT_PREFIX
# Prints one JSON line once the wait shows ({"focus": [role, name] or null,
# "seen": [every focus seen during the wait]}), then waits for a line on
# standard input (the chain tells meanwhile) and prints the focused nodes
# once the review is shown ({"focus": [[role, name], ...]}).
import json
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

BOUND_S = 90
password, pid, wait_prefix = sys.argv[1], sys.argv[2], sys.argv[3]
# A loaded machine answers the tree's reads late: give them seconds, not the
# library's fraction of one.
Atspi.set_timeout(10_000, 15_000)


def until(what, probe):
    end = time.monotonic() + BOUND_S
    while time.monotonic() < end:
        try:
            found = probe()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise SystemExit(f"gave up waiting for {what}")


def app():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and a.get_process_id() == int(pid):
            return a
    return None


def nodes(root, whole=False):
    out, stack = [], [root]
    while stack:
        n = stack.pop()
        out.append(n)
        try:
            for i in range(n.get_child_count() - 1, -1, -1):
                c = n.get_child_at_index(i)
                if c is not None:
                    stack.append(c)
        except GLib.GError:
            if whole:
                raise
            pass  # gone meanwhile, with its children (a page replaced)
    return out


def has(n, state):
    try:
        return n.get_state_set().contains(state)
    except GLib.GError:
        return False


def find(root, role, name):
    for n in nodes(root):
        if n.get_role_name() == role and n.get_name() == name and has(n, Atspi.StateType.SENSITIVE):
            return n
    return None


def click(n):
    for i in range(Atspi.Action.get_n_actions(n)):
        if Atspi.Action.get_action_name(n, i) in ("click", "activate"):
            Atspi.Action.do_action(n, i)
            return
    raise SystemExit(f"no click on {n.get_name()}")


def focused(root):
    for n in nodes(root):
        if has(n, Atspi.StateType.FOCUSED):
            try:
                return [n.get_role_name(), n.get_name()]
            except GLib.GError:
                continue
    return None


def focus_read(root):
    """The focused node, from a walk that read every node: a part left unread
    (a node gone meanwhile, an answer late) may hold the focus, so such a walk
    is read again rather than taken as no focus."""
    end = time.monotonic() + BOUND_S
    while time.monotonic() < end:
        try:
            for n in nodes(root, whole=True):
                if n.get_state_set().contains(Atspi.StateType.FOCUSED):
                    return [n.get_role_name(), n.get_name()]
            return None
        except GLib.GError:
            time.sleep(0.1)
    raise SystemExit("the tree never read whole")


def all_focused(root):
    return [[n.get_role_name(), n.get_name()] for n in nodes(root) if has(n, Atspi.StateType.FOCUSED)]


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


window = until("the wallet window", app)
field = until("the password field", lambda: next(
    (n for n in nodes(window) if n.get_role_name() == "password text" and has(n, Atspi.StateType.SENSITIVE)), None))
Atspi.EditableText.insert_text(field, 0, password, len(password.encode()))
click(until("Unlock", lambda: find(window, "push button", "Unlock")))
click(until("the dashboard's Send", lambda: find(window, "push button", "Send")))

# The keyboard goes to the window, as a window manager gives it.
ids = until("the X window", lambda: subprocess.run(
    ["xdotool", "search", "--onlyvisible", "--pid", pid], capture_output=True, text=True).stdout.split())
subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], check=True)
for _ in range(12):
    if focused(window) == ["push button", "Review send"]:
        break
    key("Tab")
    time.sleep(0.2)
if focused(window) != ["push button", "Review send"]:
    raise SystemExit(f"Tab never reached Review send: {focused(window)}")
key("space")


def waiting():
    return any(n.get_role_name() == "label" and n.get_name().startswith(wait_prefix) for n in nodes(window))



until("the wait", waiting)
seen = []
for _ in range(10):
    now = focus_read(window)
    if now not in seen:
        seen.append(now)
    time.sleep(0.1)
print(json.dumps({"focus": focus_read(window), "seen": seen}), flush=True)
sys.stdin.readline()


until("the review", lambda: app() and any(
    n.get_role_name() == "label" and n.get_name() == "Review send" for n in nodes(app())))
print(json.dumps({"focus": until("a focus", lambda: all_focused(app()))}), flush=True)
