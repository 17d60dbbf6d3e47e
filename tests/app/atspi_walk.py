"""The accessibility tree of every window a user meets, as a screen reader hears it.

    atspi_walk.py EXE LAUNCHER WORKDIR [--count-only]

Walks the start-up message box, the progress window (the emulated printer
stops answering, so it stays up), the main window's two pages with each
report tab, and Add to File. Prints every interactive control without a name
and every field without a label, and the counts. Fails on any of them unless
--count-only.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import atspi_driver as d  # noqa: E402

exe, launcher, work = sys.argv[1:4]
count_only = "--count-only" in sys.argv[4:]
driver = d.Driver()
seen = {}


def take(window, where):
    for key, role, name, field, has_label in d.walk(window, where):
        seen[key] = (role, name, field, has_label)


def role_named(role, name):
    return lambda n: n.getRole() == role and n.name == name


def showing(node):
    return node.getState().contains(d.pyatspi.STATE_SHOWING)


# Request 3 is the first reply of the start-up read: the printer stays silent
# there for 10 s, long enough to walk the progress window. A second printer
# beside it puts the window's printer line on the screen.
program = d.start_program(exe, launcher, ["--silent-at", "3", "--printers", "2"], cwd=work)
try:
    box = driver.wait_window(d.APP_NAME, 60)
    driver.wait_in(box, lambda n: n.getRole() == d.pyatspi.ROLE_PUSH_BUTTON, 30, "its button")
    take(box, "start-up message")
    driver.key(d.APP_NAME, "Return")
    progress = driver.wait_window(d.APP_NAME, 30, gone=box)
    cancel = driver.wait_in(progress, role_named(d.pyatspi.ROLE_PUSH_BUTTON, "Cancel"), 30, "Cancel")
    driver.wait_in(progress, lambda n: n.getRole() == d.pyatspi.ROLE_PROGRESS_BAR, 30, "the progress bar")
    take(progress, "progress window")
    # Cancel through its own action: should the silent printer's 10 s have
    # run out already, the window has gone and nothing else is pressed.
    try:
        cancel.queryAction().doAction(0)
    except Exception:
        pass

    main = driver.wait_window("RozovarEder_Iviri", 60)
    driver.wait_in(main, role_named(d.pyatspi.ROLE_PAGE_TAB, "Backup and Restore"), 30, "the page tabs")
    driver.wait_in(main, lambda n: n.name == "USB Serial Number", 30, "the Direct Setting page")
    # A combo box is named by its choice; its label says what it is for.
    driver.wait_in(main, lambda n: n.getRole() == d.pyatspi.ROLE_COMBO_BOX and "usb:1-1:1.0" in (n.name or ""), 30,
                   "the printer list")
    take(main, "main window")
    # The other page and the report tabs are chosen through the tabs' own
    # actions, as a screen reader does; the keyboard paths have a test of their own.
    tabs = d.find(main, lambda n: n.getRole() == d.pyatspi.ROLE_PAGE_TAB and n.name == "Backup and Restore")
    if tabs is None:
        d.fail("no page tab \"Backup and Restore\"")
    tabs.queryAction().doAction(0)
    driver.wait_in(main, lambda n: role_named(d.pyatspi.ROLE_PUSH_BUTTON, "Save to File")(n) and showing(n), 30,
                   "the Backup and Restore page")
    take(main, "main window")
    for report, view in (("Network Config", "Network Config report"), ("Supplies Informaiton", "Supplies Information report"),
                         ("Error Log", "Error Log report")):
        tab = d.find(main, lambda n, r=report: n.getRole() == d.pyatspi.ROLE_PAGE_TAB and n.name == r)
        if tab is not None:
            try:
                tab.queryAction().doAction(0)
            except Exception:
                pass
            driver.wait_in(main, lambda n, v=view: n.name == v and showing(n), 30, "the report %r" % view)
        take(main, "main window")

    save = d.find(main, lambda n: n.getRole() == d.pyatspi.ROLE_PUSH_BUTTON and n.name == "Save to File")
    if save is None:
        d.fail("no button \"Save to File\"")
    # A click: the button's action would wait inside the accessibility call
    # until the modal dialog it opens closes.
    box_ = save.queryComponent().getExtents(d.pyatspi.DESKTOP_COORDS)
    d.subprocess.run(["xdotool", "mousemove", str(box_.x + box_.width // 2), str(box_.y + box_.height // 2),
                      "click", "1"], check=True)
    add = driver.wait_window("Add to File", 30)
    driver.wait_focus_named("Output File Name:")  # it opens on its file name, all made
    take(add, "Add to File")
    driver.key("Add to File", "Escape")
    driver.wait_no_window("Add to File", 30)
    driver.wait_alone("RozovarEder_Iviri")
    driver.key("RozovarEder_Iviri", "Escape")
    status = d.wait_exit(program, 30)
finally:
    if program.poll() is None:
        program.kill()

unnamed = [(k, v) for k, v in sorted(seen.items()) if not v[1].strip()]
fields = [(k, v) for k, v in sorted(seen.items()) if v[2]]
unlabelled = [(k, v) for k, v in fields if not v[3]]
for key, (role, name, field, has_label) in sorted(seen.items()):
    marks = []
    if not name.strip():
        marks.append("NO NAME")
    if field and not has_label:
        marks.append("NO LABEL")
    d.log("%-45s %-14s %-40r %s" % (key, role, name, " ".join(marks)))
d.log("controls %d, unnamed %d, fields %d, fields without a label %d" %
      (len(seen), len(unnamed), len(fields), len(unlabelled)))
if status != 0:
    d.fail("the program ended with %s" % status)
if not count_only and (unnamed or unlabelled):
    d.fail("%d controls without a name, %d fields without a label" % (len(unnamed), len(unlabelled)))
