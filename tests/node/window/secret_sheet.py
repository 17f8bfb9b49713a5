# Plays a person with a screen reader at the signer's create-wallet or
# view-keys sheet, through the accessibility tree (action mode: no pointer, no
# screen coordinates): reads the whole window, types the vault password one
# key at a time, shows the secret, reads the window again, asks for the
# secret's words as a screen reader does on request, and closes the sheet.
# Usage: secret_sheet.py create|reveal PASSWORD BUTTON (the one that closes it)
# Prints one JSON line once the secret is shown ({"secrets": [{"name", "text"}
# of each label that shows one], "texts": [the window's other texts]}), then
# waits for a line on standard input before it closes the sheet; prints
# "closed" at the end.
import json
import warnings
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# GLib marks the Action calls deprecated for names this version lacks.
warnings.simplefilter("ignore", DeprecationWarning)

BOUND_S = 90
sheet, password, ending = sys.argv[1], sys.argv[2], sys.argv[3]


def shows_secret(text):
    """Whether a label's text is a secret the sheet shows: the new phrase's
    twelve words, or the view-keys sheet's headed phrase and key."""
    if sheet == "create":
        words = text.split(" ")
        return len(words) == 12 and all(w.isalpha() and w.islower() for w in words)
    return text.startswith("Seed\n") or text.startswith("Private key\n")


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
        if a is not None and a.get_name() in ("tarn-vault", "Tarn-vault", "app.tarnwallet.Vault"):
            return a
    return None


def nodes(root):
    """Every node under root, as a screen reader walking the window reads them."""
    out, stack = [], [root]
    while stack:
        n = stack.pop()
        out.append(n)
        for i in range(n.get_child_count() - 1, -1, -1):
            c = n.get_child_at_index(i)
            if c is not None:
                stack.append(c)
    return out


def text_of(n):
    if "Text" not in n.get_interfaces():
        return ""
    return Atspi.Text.get_text(n, 0, Atspi.Text.get_character_count(n))


def find(root, role, name=None, sensitive_only=False):
    for n in nodes(root):
        if n.get_role_name() != role or (name is not None and n.get_name() != name):
            continue
        if sensitive_only and not n.get_state_set().contains(Atspi.StateType.SENSITIVE):
            continue
        return n
    return None


def click(n):
    names = [Atspi.Action.get_action_name(n, i) for i in range(Atspi.Action.get_n_actions(n))]
    for i, action in enumerate(names):
        if action in ("click", "activate", "toggle"):
            Atspi.Action.do_action(n, i)
            return
    raise SystemExit(f"no click on {n.get_name()}: {names}")


def type_keys(entry, text):
    # One key at a time, as typed: each insertion is one character.
    for i, ch in enumerate(text):
        Atspi.EditableText.insert_text(entry, i, ch, len(ch.encode()))


window = until("the signer window", app)
nodes(window)
first = {"create": "Generate seed", "reveal": "Reveal"}[sheet]
press = until(f"a usable {first} button", lambda: find(window, "push button", first, True))
entries = until("the password fields", lambda: [n for n in nodes(window) if n.get_role_name() == "password text"])
for entry in entries:
    if entry.get_state_set().contains(Atspi.StateType.SENSITIVE):
        type_keys(entry, password)
click(press)


def labels():
    return [(n, text_of(n)) for n in nodes(window) if n.get_role_name() == "label"]


def shown():
    found = [{"name": n.get_name(), "text": t} for n, t in labels() if shows_secret(t)]
    return found if len(found) == {"create": 1, "reveal": 2}[sheet] else None


secrets = until("the secret's labels", shown)
# The window's other words, the secrets' labels and the password fields left out.
others = [n for n in nodes(window) if n.get_role_name() != "password text" and not shows_secret(text_of(n))]
texts = sorted({t for n in others for t in (n.get_name(), text_of(n)) if t})
print(json.dumps({"secrets": secrets, "texts": texts}), flush=True)
sys.stdin.readline()
click(until(f"a usable {ending} button", lambda: find(window, "push button", ending, True)))
print("closed", flush=True)
