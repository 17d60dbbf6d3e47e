#!/usr/bin/env python3
"""The command-line examples of the documentation, checked against the program.

    doc_examples_test.py VANTREL LAUNCHER FIXTURES PAGE...

1. Every `vantrel` command a page shows (a line of a fenced block, or an inline
   code span starting with `vantrel ` or `vantrel-usb-printer `) names only
   commands and options that `--help` lists.
2. Every ```console block is run. Each line starting with "$ " is one command,
   run by bash in a scratch folder of the page's own (so an example may use the
   file an earlier one wrote) that holds the files of FIXTURES. `vantrel` there
   runs against one emulated printer, presented through umockdev by the
   launcher; `<!-- printers: N -->` on the line before a block gives that
   block N of them. The lines after a command, up to the next command, are what
   it must print (standard output and standard error together). A line "[...]"
   stands for any number of lines, and "[...]" inside a line for any text.

A block that is not ```console (```sh, ```text) is only checked as in 1: use it
for what cannot run here (a real bench, USB/IP, a watch that runs until
interrupted).

3. A manual page (a PAGE ending in .1) is the reference: it names every command
   and option that `--help` lists, and the commands of its EXAMPLES are
   checked as in 1.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ELLIPSIS = "[...]"
# A line some tools print only when run as root, which the test may be.
NOISE = [re.compile(r'^Running as user "root" and group "root"\. This could be dangerous\.$')]


class Program:
    """The commands and options a program's --help lists."""

    OPTION = re.compile(r"^\s+(?:-\w,)?(--[\w-]+)(?: ([A-Z][A-Z0-9.]*)(?=[\s:]|$))?")

    def __init__(self, path, subcommand_help=True):
        self.path = path
        self.options, self.valued = self.read_options([])
        self.commands = {}
        if subcommand_help:
            for name in self.read_subcommands():
                self.commands[name] = self.read_options([name])

    def help_text(self, words):
        run = subprocess.run([self.path, *words, "--help"], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            sys.exit(f"{self.path} {' '.join(words)} --help ended with {run.returncode}: {run.stderr}")
        return run.stdout

    def sections(self, text):
        section = None
        for line in text.splitlines():
            if line and not line[0].isspace():
                section = line.rstrip(":")
            elif section:
                yield section, line

    def read_options(self, words):
        options, valued = set(), set()
        for section, line in self.sections(self.help_text(words)):
            match = self.OPTION.match(line) if section == "Options" else None
            if match:
                options.add(match.group(1))
                if match.group(2):
                    valued.add(match.group(1))
        return options, valued

    def read_subcommands(self):
        return [line.split()[0] for section, line in self.sections(self.help_text([]))
                if section == "Subcommands" and line.strip()]


def check_command(text, vantrel, launcher):
    """What is wrong with the vantrel command line `text`, or None."""
    try:
        lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|<>")
        lexer.whitespace_split = True
        words = list(lexer)
    except ValueError as error:
        return f"cannot be split into words: {error}"
    # The command ends at the first shell operator.
    for k, word in enumerate(words):
        if word and set(word) <= set(";&|<>"):
            words = words[:k]
            break
    if words and words[0] == "vantrel-usb-printer":
        k = 1
        while k < len(words) and words[k] != "--":
            word = words[k].split("=")[0]
            if word.startswith("--") and word not in launcher.options:
                return f"vantrel-usb-printer has no option {word}"
            k += 2 if word in launcher.valued and "=" not in words[k] else 1
        words = words[k + 1:]
    if not words or words[0] != "vantrel":
        return None
    command = None
    k = 1
    while k < len(words):
        word = words[k].split("=")[0]
        if word.startswith("--"):
            known = vantrel.options | (vantrel.commands[command][0] if command else set())
            if word not in known:
                return f"vantrel {command or ''} has no option {word}".replace("  ", " ")
            valued = vantrel.valued | (vantrel.commands[command][1] if command else set())
            k += 2 if word in valued and "=" not in words[k] else 1
            continue
        if command is None:
            if words[k] in ("COMMAND", "..."):  # a placeholder for any command
                return None
            if words[k] not in vantrel.commands:
                return f"vantrel has no command {words[k]}"
            command = words[k]
        k += 1
    if command is None and not ({"--help", "--version"} & set(words)):
        return "names no command"
    return None


def blocks(lines):
    """(language, first line number, lines, printers) of each fenced block."""
    k = 0
    while k < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[k])
        if not fence:
            k += 1
            continue
        marker = re.match(r"^<!-- printers: (\d+) -->$", lines[k - 1].strip()) if k > 0 else None
        start = k + 1
        k = start
        while k < len(lines) and not lines[k].startswith("```"):
            k += 1
        yield fence.group(1), start + 1, lines[start:k], int(marker.group(1)) if marker else 1
        k += 1


def mentioned_commands(lines):
    """(line number, command) of every vantrel command the page shows."""
    for language, first, body, _ in blocks(lines):
        for n, line in enumerate(body):
            command = line[2:] if line.startswith("$ ") else line
            if re.match(r"^\s*(sudo\s+)?vantrel(-usb-printer)?\s", command) or (
                    language == "console" and line.startswith("$ ")):
                yield first + n, re.sub(r"^\s*sudo\s+", "", command).strip()
    for n, line in enumerate(lines):
        for span in re.findall(r"`(vantrel(?:-usb-printer)? [^`]+)`", line):
            yield n + 1, span


def check_manual(page, text, vantrel):
    """What the manual page `text` leaves out of vantrel's commands and options, and its wrong examples."""
    text = re.sub(r"\\f[BIRP]", " ", text.replace("\\-", "-"))  # hyphens and font changes as they read
    failures = []
    words = set(re.findall(r"[\w-]+", text))
    for command, (options, _) in [(None, (vantrel.options, None)), *vantrel.commands.items()]:
        if command and command not in words:
            failures.append(f"{page}: the command {command} is not described")
        for option in sorted(options):
            if option not in words:
                failures.append(f"{page}: the option {option}{' of ' + command if command else ''} is not described")
    section = None
    for n, line in enumerate(text.splitlines()):
        if line.startswith(".SH"):
            section = line[3:].strip()
        elif section == "EXAMPLES" and re.match(r"^vantrel\s", line):
            problem = check_command(line, vantrel, None)
            if problem:
                failures.append(f"{page}:{n + 1}: {line}: {problem}")
    return failures


def line_pattern(expected):
    return re.compile("^" + ".*".join(re.escape(part) for part in expected.split(ELLIPSIS)) + "$")


def matches(expected, actual):
    """Whether the lines `actual` are the lines `expected`, with its ellipses."""
    patterns = [None if line.strip() == ELLIPSIS else line_pattern(line) for line in expected]
    reach = {0}  # how many actual lines each prefix of the patterns can take
    for pattern in patterns:
        following = set()
        for j in sorted(reach):
            if pattern is None:
                following.update(range(j, len(actual) + 1))
            elif j < len(actual) and pattern.match(actual[j]):
                following.add(j + 1)
        reach = following
    return len(actual) in reach


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def run_examples(page, lines, tools, fixtures):
    failures = []
    folder = tempfile.mkdtemp(prefix="vantrel-doc-examples-")
    try:
        for name in os.listdir(fixtures):
            shutil.copy(os.path.join(fixtures, name), folder)
        ran = 0
        for language, first, body, printers in blocks(lines):
            if language != "console":
                continue
            environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"],
                               VANTREL_EXAMPLE_PRINTERS=str(printers), LC_ALL="C.UTF-8")
            commands = [n for n, line in enumerate(body) if line.startswith("$ ")]
            if not commands or commands[0] != 0:
                failures.append(f"{page}:{first}: a console block starts with a command line (\"$ ...\")")
                continue
            for c, n in enumerate(commands):
                end = commands[c + 1] if c + 1 < len(commands) else len(body)
                command = body[n][2:]
                expected = trimmed(body[n + 1:end])
                run = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, timeout=300,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                actual = trimmed(line for line in run.stdout.decode("utf-8", "replace").splitlines()
                                 if not any(noise.match(line) for noise in NOISE))
                ran += 1
                if not matches(expected, actual):
                    failures.append(f"{page}:{first + n}: $ {command}\n--- the page shows\n" + "\n".join(expected) +
                                    "\n--- it printed\n" + "\n".join(actual))
        if ran == 0:
            failures.append(f"{page}: no ```console block with a command: nothing was run")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return failures


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    vantrel_path, launcher_path, fixtures = (os.path.abspath(path) for path in sys.argv[1:4])
    pages = sys.argv[4:]
    vantrel = Program(vantrel_path)
    launcher = Program(launcher_path, subcommand_help=False)

    tools = tempfile.mkdtemp(prefix="vantrel-doc-tools-")
    try:
        # `vantrel` on the examples' PATH: the real one, under the launcher
        # unless it already runs under one (`vantrel-usb-printer -- vantrel`).
        wrapper = os.path.join(tools, "vantrel")
        with open(wrapper, "w") as out:
            out.write("#!/bin/sh\n"
                      f'[ -n "${{UMOCKDEV_DIR:-}}" ] && exec {shlex.quote(vantrel_path)} "$@"\n'
                      f'exec {shlex.quote(launcher_path)} --printers "${{VANTREL_EXAMPLE_PRINTERS:-1}}" -- '
                      f'{shlex.quote(vantrel_path)} "$@"\n')
        os.chmod(wrapper, 0o755)
        os.symlink(launcher_path, os.path.join(tools, "vantrel-usb-printer"))

        failures = []
        for page in pages:
            with open(page, encoding="utf-8") as text:
                content = text.read()
            lines = content.splitlines()
            name = os.path.relpath(page, os.path.commonpath([os.path.abspath(p) for p in pages]) if len(pages) > 1
                                   else os.path.dirname(os.path.abspath(page)))
            if page.endswith(".1"):
                failures += check_manual(name, content, vantrel)
                continue
            for n, command in mentioned_commands(lines):
                problem = check_command(command, vantrel, launcher)
                if problem:
                    failures.append(f"{name}:{n}: {command}: {problem}")
            failures += run_examples(name, lines, tools, fixtures)
    finally:
        shutil.rmtree(tools, ignore_errors=True)
    for failure in failures:
        print(f"FAIL {failure}\n")
    print(f"{len(pages)} pages checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
