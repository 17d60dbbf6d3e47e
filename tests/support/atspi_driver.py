"""Drives the real program from outside as a screen-reader user would.

Input goes only through keys (xdotool key); what the program shows is read
from the accessibility tree over AT-SPI (pyatspi), the tree Orca reads. Runs
inside a private session D-Bus (dbus-run-session) under Xvfb or weston.
"""
import os
import subprocess
import sys
import time

import pyatspi

APP_NAME = "Vantrel_Tool"

# Controls a user works with; each must have a name.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
}
FIELDS = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}

# Keysyms of the characters typed in the tests.
KEYSYMS = {"-": "minus", ".": "period", "/": "slash", "_": "underscore", " ": "space"}


# How often the waits below look again. Every wait is for an event (a window,
# a focus, an object in the tree) with a generous bound; none sleeps a fixed time.
POLL = 0.1


def log(*parts):
    print(*parts, flush=True)


def wait_for(condition, seconds, what):
    """The first true value of condition() within `seconds`; fails naming `what` (a text, or a function
    that tells what was seen)."""
    deadline = time.time() + seconds
    while True:
        try:
            value = condition()
        except Exception:
            value = None
        if value:
            return value
        if time.time() >= deadline:
            raise TimeoutError("%s: not within %d s" % (what() if callable(what) else what, seconds))
        time.sleep(POLL)


def keysyms_of(text):
    return [KEYSYMS.get(ch, ch) for ch in text]


class Driver:
    def __init__(self, x11_window_name=None):
        # Under weston the keys go to weston's own X11 window, which hands
        # them to the focused Wayland window.
        self.x11_window_name = x11_window_name

    # --- reading the tree ---------------------------------------------------
    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name == APP_NAME:
                    return child
            except Exception:
                continue
        return None

    def windows(self):
        app = self.app()
        if app is None:
            return []
        found = []
        for i in range(app.childCount):
            try:
                w = app.getChildAtIndex(i)
                if w is not None and w.getState().contains(pyatspi.STATE_SHOWING):
                    found.append(w)
            except Exception:
                continue
        return found

    def wait_window(self, name, seconds, role=None, gone=None):
        def found():
            for w in self.windows():
                try:
                    if w.name == name and (role is None or w.getRole() == role) and not same(w, gone):
                        return w
                except Exception:
                    continue
            return None
        return wait_for(found, seconds, "a window named %r" % name)

    def wait_no_window(self, name, seconds):
        wait_for(lambda: not any(safe_name(w) == name for w in self.windows()), seconds,
                 "window %r gone" % name)

    def wait_in(self, window, predicate, seconds, what):
        """The first object of `window`'s tree for which predicate holds, once it is there."""
        return wait_for(lambda: find(window, predicate), seconds, "%s in %r" % (what, safe_name(window)))

    def wait_alone(self, title, seconds=60):
        """Waits until `title` is the program's only window on the screen (a
        printer action's progress window, or a dialog, has gone)."""
        seen = {}

        def alone():
            seen["windows"] = [safe_name(w) for w in self.windows()]
            return seen["windows"] == [title]
        wait_for(alone, seconds, lambda: "%r alone (windows %s)" % (title, seen.get("windows")))

    def focused(self):
        """The object that has the keyboard focus, or None."""
        for w in self.windows():
            hit = find(w, really_focused)
            if hit is not None:
                return hit
        return None

    def wait_focus(self, predicate, seconds, what):
        deadline = time.time() + seconds
        last = None
        while time.time() < deadline:
            last = self.focused()
            try:
                if last is not None and predicate(last):
                    return last
            except Exception:
                pass
            time.sleep(POLL)
        raise AssertionError("focus is not on %s (it is on %s)" % (what, describe(last)))

    def wait_focus_named(self, name, seconds=30):
        return self.wait_focus(lambda n: n.name == name, seconds, repr(name))

    def wait_focus_in(self, title, seconds=30, predicate=lambda n: True, what="anything"):
        """The focus on an object of window `title` for which predicate holds."""
        return self.wait_focus(lambda n: safe_name(window_of(n)) == title and predicate(n), seconds,
                               "%s in %r" % (what, title))

    # --- keys ----------------------------------------------------------------
    def x11_target(self, title):
        """The X window to focus before pressing keys (no window manager)."""
        name = self.x11_window_name or ("^%s$" % title)
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             capture_output=True, text=True).stdout.split()
        return out[-1] if out else None

    def key(self, title, *keys):
        """Presses each key (xdotool keysym names, "ctrl+Next") into window `title`.

        The keys go out once the X server has given that window the focus; the
        program takes them in order from its queue, so none waits for another."""
        target = self.x11_target(title)
        if target:
            focus_x11(target)
        for k in keys:
            subprocess.run(["xdotool", "key", "--delay", "60", k], check=True)

    def type_keys(self, title, text):
        self.key(title, *keysyms_of(text))


def focus_x11(window, seconds=30):
    """Gives X window `window` the keyboard focus (nothing activates by itself
    without a window manager) and waits until the X server says it has it."""
    try:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        pass

    def has_focus():
        out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        if out == window:
            return True
        subprocess.run(["xdotool", "windowfocus", window], capture_output=True)
        return False
    wait_for(has_focus, seconds, "the X focus on window %s" % window)


def window_of(node):
    """The top-level window that holds `node` (the child of the application)."""
    while node is not None:
        parent = node.parent
        if parent is None or parent.getRole() == pyatspi.ROLE_APPLICATION:
            return node
        node = parent
    return None


def really_focused(node):
    # Qt marks the selected tab of every tab bar as focused; it has the focus
    # only when its tab bar has it.
    states = node.getState()
    if not states.contains(pyatspi.STATE_FOCUSED):
        return False
    if node.getRole() == pyatspi.ROLE_PAGE_TAB:
        return node.parent is not None and node.parent.getState().contains(pyatspi.STATE_FOCUSED)
    return True


def same(a, b):
    if a is None or b is None:
        return False
    try:
        return a == b or (a.path == b.path)
    except Exception:
        return False


def safe_name(node):
    try:
        return node.name
    except Exception:
        return None


def describe(node):
    if node is None:
        return "nothing"
    try:
        return "%s %r" % (node.getRoleName(), node.name)
    except Exception:
        return "a node that went away"


def find(node, predicate, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if predicate(node):
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), predicate, depth + 1)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def labelled(node):
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets() > 0:
                return True
    except Exception:
        pass
    return False


def walk(window, where):
    """Every interactive control of `window`: (key, role, name, is a field, has a label)."""
    found = []

    def visit(node, path, depth):
        if node is None or depth > 40:
            return
        try:
            role = node.getRole()
            name = node.name or ""
            states = node.getState()
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            return
        if role in INTERACTIVE:
            field = role in FIELDS and states.contains(pyatspi.STATE_EDITABLE)
            # A field inside a labelled control (an address's four parts) has that label.
            has_label = labelled(node) or (field and labelled(node.parent))
            found.append(("%s/%s" % (where, path), node.getRoleName(), name, field, has_label))
        for i, child in enumerate(children):
            visit(child, "%s.%d" % (path, i), depth + 1)

    visit(window, "0", 0)
    return found


def wait_exit(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return "timeout"


def start_program(exe, launcher, extra_launcher_args=(), cwd=None, env=None):
    args = [launcher] + list(extra_launcher_args) + ["--", exe]
    merged = dict(os.environ)
    merged.update(env or {})
    merged["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    merged["QT_ACCESSIBILITY"] = "1"
    log_path = os.path.join(cwd or ".", "program.log")
    driver = Driver()
    # On a loaded machine the X connection of a program started right after
    # the server sometimes fails at once ("could not connect to display");
    # that start is repeated, at most twice, once the display answers.
    for attempt in range(3):
        out = open(log_path, "w")
        process = subprocess.Popen(args, cwd=cwd, env=merged, stdout=out, stderr=subprocess.STDOUT)
        # Started: it appears on the accessibility bus, or it ends.
        wait_for(lambda: process.poll() is not None or driver.app() is not None, 120,
                 "the program on the accessibility bus")
        if process.poll() is None:
            return process
        with open(log_path) as f:
            if "could not connect to display" not in f.read():
                return process
        log("the program could not connect to the X server; starting it again")
        wait_for(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True).returncode == 0,
                 60, "the X server answering")
    return process


def fail(message):
    log("FAIL:", message)
    sys.exit(1)
