# Types the vault password into the signer window's confirm sheet and presses
# Sign, through the accessibility tree (action mode: no pointer, no screen
# coordinates). Waits for each widget by polling the tree, up to a bound.
# Usage: press_sign.py PASSWORD [expected status text]
#        press_sign.py --ready   (only waits until Sign is usable)
#        press_sign.py --sheet   (waits until Sign is usable, then prints the
#                                 sheet's texts as a JSON list, in tree order)
#        press_sign.py --wait TEXT  (waits until a text holds TEXT, then
#                                 prints the sheet's texts the same way)
#        press_sign.py --press LABEL [TEXT]  (presses the usable button
#                                 LABEL, then waits for TEXT as above)
# Prints the status line the sheet shows after Sign, or fails.
import json
import sys
import time

sys.excepthook = sys.__excepthook__
from dogtail.config import config  # noqa: E402

config.checkForA11y = False
config.searchShowingOnly = False
config.logDebugToStdOut = False
config.logDebugToFile = False
from dogtail import tree  # noqa: E402

BOUND_S = 90
password = sys.argv[1]
wanted = sys.argv[2] if len(sys.argv) > 2 else None


shown = None  # the window, once found: its texts explain a failure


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
    texts = [(n.roleName, n.name, n.sensitive) for n in shown.findChildren(lambda n: n.name)] if shown is not None else []
    raise SystemExit(f"gave up waiting for {what}; the window shows: {texts}")


def app():
    for a in tree.root.applications():
        if a.name in ("tarn-vault", "Tarn-vault", "app.tarnwallet.Vault"):
            return a
    return None


def usable_button(a, label):
    for b in a.findChildren(lambda n: n.roleName == "push button" and n.name == label):
        if b.sensitive:
            return b
    return None


def sign_button(a):
    return usable_button(a, "Sign")


def labels(a):
    return [n.name for n in a.findChildren(lambda n: n.roleName == "label" and n.name)]


vault = shown = until("the signer window", app)
if password == "--press":
    label = wanted
    wanted = sys.argv[3] if len(sys.argv) > 3 else None
    until(f"a usable {label!r} button", lambda: usable_button(vault, label)).doActionNamed("click")
    if wanted:
        print(until(f"the text {wanted!r}", lambda: next((t for t in labels(vault) if wanted in t), None)))
    print("pressed")
    sys.exit(0)
if password == "--wait":
    until(f"the text {wanted!r}", lambda: next((t for t in labels(vault) if wanted in t), None))
    print(json.dumps(labels(vault)))
    sys.exit(0)
button = until("a usable Sign button", lambda: sign_button(vault))
if password == "--ready":
    print("ready")
    sys.exit(0)
if password == "--sheet":
    print(json.dumps(labels(vault)))
    sys.exit(0)
entry = until("the password entry", lambda: vault.findChild(lambda n: n.roleName == "password text", retry=False))
entry.text = password
button.doActionNamed("click")
if wanted:
    line = until(f"the status {wanted!r}", lambda: next((t for t in labels(vault) if wanted in t), None))
    print(line)
print("pressed")
