"""The real program with the keyboard alone, against the emulated printer.

    keyboard_run.py EXE LAUNCHER WORKDIR [weston]

Every input is a key (xdotool key); the accessibility tree tells where the
focus is and which windows are open, and the emulated printer's wire log
what reached the printer. Reads the printer, switches to a second printer
and back through the printer list, steps through every page and report tab,
edits the serial number and sends it, saves a backup and
restores it, sends the restored block, answers the question about an unsent
edit, and ends the program.

With "weston" (the program on a Wayland compositor) it walks the short path:
start-up, the Backup and Restore page, Add to File and out.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import atspi_driver as d  # noqa: E402

exe, launcher, work = sys.argv[1:4]
on_weston = "weston" in sys.argv[4:]
driver = d.Driver(x11_window_name="^Weston Compositor" if on_weston else None)
MAIN = "RozovarEder_Iviri"
REPORTS = ["System Config report", "Network Config report", "Supplies Information report", "Error Log report"]
wire_log = os.path.join(work, "wire.log")
timings = []


def step(what):
    timings.append((what, time.time()))
    d.log("--", what)


def wire_text():
    """The requests the printer received, as text (the log holds one request per line in hex)."""
    try:
        with open(wire_log) as f:
            return b"\n".join(bytes.fromhex(line.strip()) for line in f if line.strip()).decode("latin-1")
    except FileNotFoundError:
        return ""


def wait_wire(text, seconds):
    try:
        d.wait_for(lambda: text in wire_text(), seconds, "the printer receiving %r" % text)
    except TimeoutError:
        d.fail("the printer never received %r; it received:\n%s" % (text, wire_text()[-400:]))


def selected_page(main):
    # Qt names a tab bar after its selected tab.
    tabs = d.find(main, lambda n: n.getRole() == d.pyatspi.ROLE_PAGE_TAB_LIST and n.name in
                  ("Direct Setting", "Backup and Restore"))
    return tabs.name if tabs else None


# A second printer beside the first: the window's printer list chooses between them.
program = d.start_program(exe, launcher, ["--wire-log", wire_log] + ([] if on_weston else ["--printers", "2"]),
                          cwd=work)
try:
    step("start-up message")
    box = driver.wait_window(d.APP_NAME, 60)
    driver.key(d.APP_NAME, "Return")
    main = driver.wait_window(MAIN, 120)
    driver.wait_focus_in(MAIN, 60)

    if on_weston:
        step("Backup and Restore page (ctrl+Tab)")
        driver.key(MAIN, "ctrl+Tab")
        driver.wait_focus(lambda n: selected_page(main) == "Backup and Restore", 30, "the Backup and Restore page")
        step("Add to File (alt+s), then Escape")
        driver.key(MAIN, "alt+s")
        driver.wait_window("Add to File", 30)
        driver.wait_focus_named("Output File Name:")
        driver.key("Add to File", "Escape")
        driver.wait_no_window("Add to File", 30)
        step("Escape ends the program")
        # The compositor gives the keyboard back to the main window a moment
        # after the dialog has gone.
        driver.wait_focus_in(MAIN, 30)
        for _ in range(4):
            driver.key(MAIN, "Escape")
            try:
                program.wait(timeout=15)
                break
            except d.subprocess.TimeoutExpired:
                d.log("still running after Escape: windows %s, focus on %s" %
                      ([d.safe_name(w) for w in driver.windows()], d.describe(driver.focused())))
    else:
        step("the printer list (alt+n): Down reads the second printer, Up the first again")
        # A combo box is named by its choice (its label "Printer:" says what it is for).
        def on_printer_list(printer):
            return lambda n: n.getRole() == d.pyatspi.ROLE_COMBO_BOX and printer in (n.name or "")
        driver.key(MAIN, "alt+n")
        driver.wait_focus(on_printer_list("usb:1-1:1.0"), 30, "the printer list")
        for key, printer in (("Down", "usb:1-2:1.0"), ("Up", "usb:1-1:1.0")):
            reads = wire_text().count("GhostRead()")
            driver.key(MAIN, key)
            try:
                d.wait_for(lambda: wire_text().count("GhostRead()") > reads, 60, "a read of the printer chosen")
            except TimeoutError:
                d.fail("%s in the printer list read no printer" % key)
            driver.wait_alone(MAIN)  # the read's progress window has gone
            driver.wait_focus(on_printer_list(printer), 30, "the printer list on " + printer)

        step("every report tab with ctrl+Next, round to Direct Setting")
        for name in REPORTS:
            driver.key(MAIN, "ctrl+Next")
            driver.wait_focus_named(name)
        driver.key(MAIN, "ctrl+Next")
        driver.wait_focus(lambda n: selected_page(main) == "Direct Setting", 30, "the Direct Setting page")
        driver.key(MAIN, "ctrl+Prior")
        driver.wait_focus_named(REPORTS[-1])

        step("pages with ctrl+Tab and ctrl+shift+Tab")
        driver.key(MAIN, "ctrl+Tab")
        driver.wait_focus(lambda n: selected_page(main) == "Direct Setting", 30, "the Direct Setting page")
        driver.key(MAIN, "ctrl+shift+Tab")
        driver.wait_focus(lambda n: selected_page(main) == "Backup and Restore", 30, "the Backup and Restore page")

        step("report tabs from the focused tab bar (Tab order, arrows)")
        driver.key(MAIN, "shift+Tab")  # from the report back to its tab bar
        # Qt names a tab bar after its selected tab.
        driver.wait_focus(lambda n: n.getRole() == d.pyatspi.ROLE_PAGE_TAB_LIST and n.name == "Error Log", 30,
                          "the report tab bar")
        driver.key(MAIN, "Left", "Tab")  # Error Log, one to the left, into its report
        driver.wait_focus_named(REPORTS[2])

        step("serial number: alt+s on Direct Setting, type, Send to Printer (alt+p)")
        driver.key(MAIN, "ctrl+Tab")
        driver.key(MAIN, "alt+s")
        driver.wait_focus_named("USB Serial Number")
        driver.key(MAIN, "ctrl+a")
        driver.type_keys(MAIN, "KB-SERIAL-01")
        driver.key(MAIN, "alt+p")
        wait_wire('Flash_Vantrel_Tool("SET_SerialNumber",0,"KB-SERIAL-01")', 60)
        driver.wait_alone(MAIN)  # the send's progress window has gone

        step("save a backup: Backup and Restore, Save to File (alt+s), a name, Enter")
        driver.key(MAIN, "ctrl+Tab")
        driver.key(MAIN, "alt+s")
        driver.wait_window("Add to File", 30)
        driver.wait_focus_named("Output File Name:")
        driver.type_keys("Add to File", "kbbackup")
        driver.key("Add to File", "Return")
        driver.wait_no_window("Add to File", 30)
        backup = os.path.join(work, "kbbackup.bk")
        try:
            d.wait_for(lambda: os.path.isfile(backup) and os.path.getsize(backup) >= 20, 30, "the backup file")
        except TimeoutError:
            d.fail("no backup file at %s" % backup)

        step("restore it: Resotre from File (alt+f), type the path, Enter; Send to Printer (alt+p)")
        driver.wait_alone(MAIN)  # Add to File has gone
        driver.key(MAIN, "alt+f")
        driver.wait_window("Open", 30)
        # The file dialog opens on its file name field.
        driver.wait_focus_in("Open", predicate=lambda n: n.getState().contains(d.pyatspi.STATE_EDITABLE),
                             what="an editable field")
        driver.type_keys("Open", backup)
        driver.key("Open", "Return")
        driver.wait_no_window("Open", 30)
        driver.wait_alone(MAIN)
        driver.key(MAIN, "alt+p")
        wait_wire("GhostWrite(", 60)
        driver.wait_alone(MAIN)  # the send's progress window has gone

        step("an unsent serial number: Escape asks; Discard (alt+d) ends the program")
        driver.key(MAIN, "ctrl+Tab", "alt+s", "End")
        driver.type_keys(MAIN, "X")
        driver.key(MAIN, "Escape")
        question = driver.wait_window(d.APP_NAME, 30)
        if d.find(question, lambda n: "serial number" in (n.name or "")) is None:
            d.fail("the question does not name the serial number")
        driver.key(d.APP_NAME, "alt+d")

    step("program ends")
    status = d.wait_exit(program, 30)
finally:
    if program.poll() is None:
        program.kill()

if status != 0:
    d.fail("the program ended with %s" % status)
if 'SET_SerialNumber",0,"KB-SERIAL-01X' in wire_text():
    d.fail("the discarded edit reached the printer")
for (what, at), (_, nxt) in zip(timings, timings[1:] + [("end", time.time())]):
    d.log("%6.1f s  %s" % (nxt - at, what))
d.log("keyboard run passed")
