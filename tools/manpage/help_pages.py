#!/usr/bin/env python3
"""A command's manual page and bash completion, made from its --help text, so that neither can
say other than the program does.

usage: help_pages.py man NAME BUILD_NAME VERSION SUMMARY OUT [EMULATOR...] PROGRAM [ARGS...]
       help_pages.py bash NAME BUILD_NAME OUT [EMULATOR...] PROGRAM [ARGS...]

The program is run with --help (under EMULATOR for a cross build). Its text reads: "usage:"
lines, prose, then rows "  NAME  TEXT" (an option or a setting, TEXT wrapped onto lines indented
to its column), under headings that end in a colon. BUILD_NAME, the name the text uses, becomes
NAME, the installed command's."""
import re
import subprocess
import sys
from pathlib import Path

ROW = re.compile(r"^  (\S(?:.*?\S)?)(?: {2,}|\t)(\S.*)$")
# An option too long for the column, its text on the lines below.
LONE_ROW = re.compile(r"^  (-\S*(?: \S+)?)$")


def help_text(command):
    return subprocess.run(command + ["--help"], check=True, capture_output=True, text=True).stdout


def renamed(text, build_name, name):
    """The command's own name where the text names the command: first on a usage line, and
    before its options or its possessive ("capture --help", "capture's own folder"); the same
    word elsewhere may mean something else (capture runs the intro)."""
    word = re.escape(build_name)
    text = re.sub(r"^(usage: +|       )%s\b" % word, r"\g<1>" + name, text, flags=re.M)
    return re.sub(r"(?<![\w./-])%s(?=( --|'s ))" % word, name, text)


def parse(text):
    """(usage lines, prose lines, [(heading, [(term, text)])])."""
    usage, prose, sections = [], [], []
    rows = None
    column = 0
    for line in text.splitlines():
        if line.startswith("usage:") or (line.startswith("       ") and usage and not prose
                                          and rows is None):
            usage.append(line.split(":", 1)[1].strip() if line.startswith("usage:") else line.strip())
            continue
        m = ROW.match(line)
        lone = LONE_ROW.match(line)
        if m or lone:
            if rows is None:
                rows = []
                sections.append(("OPTIONS", rows))
            if m:
                rows.append([m.group(1), m.group(2)])
                column = line.index(m.group(2))
            else:
                rows.append([lone.group(1), ""])
                column = 3
        elif rows and rows[-1][0] and line.startswith(" " * column) and line.strip():
            rows[-1][1] = (rows[-1][1] + " " + line.strip()).strip()
        elif line.endswith(":") and not line.startswith(" "):
            rows = []
            sections.append((line[:-1], rows))
        elif line.strip():
            # Prose: the description before the first table, a paragraph of notes after one.
            if not sections:
                prose.append(line.strip())
            elif rows is not None and rows and rows[-1][0] == "":
                rows[-1][1] += " " + line.strip()
            else:
                rows = sections[-1][1]
                rows.append(["", line.strip()])
    return usage, prose, sections


def roff(s):
    s = s.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + s if s.startswith((".", "'")) else s


def man(name, version, summary, text):
    usage, prose, sections = parse(text)
    out = ['.TH %s 1 "" "%s" "User Commands"' % (name.upper(), "vortane " + version),
           ".SH NAME", "%s \\- %s" % (roff(name), roff(summary)), ".SH SYNOPSIS"]
    for u in usage:
        out += [".B " + roff(u.split(" ", 1)[0])] if " " not in u else \
               [".B " + roff(u.split(" ", 1)[0]), roff(u.split(" ", 1)[1]), ".br"]
    out += [".SH DESCRIPTION", roff(" ".join(prose))]
    for heading, rows in sections:
        out.append(".SH " + roff(heading.upper()))
        for term, body in rows:
            if term:
                out += [".TP", ".B " + roff(term), roff(body)]
            else:
                out += [".PP", roff(body)]
    return "\n".join(out) + "\n"


def bash(name, text):
    _, _, sections = parse(text)
    options, files = [], []
    for heading, rows in sections:
        for term, _ in rows:
            for part in term.split(", "):
                m = re.match(r"^(-[-\w]+)(?:[ =](\S+))?", part)
                if not m or not m.group(1).startswith("-"):
                    continue
                options.append(m.group(1))
                if m.group(2) and re.search(r"FILE|DIR|SCRIPT", m.group(2)):
                    files.append(m.group(1))
    function = "_" + re.sub(r"\W", "_", name)
    return """# bash completion for %(name)s, made from its --help      -*- shell-script -*-
%(function)s() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case "$prev" in
        %(files)s)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "%(options)s" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F %(function)s %(name)s
""" % {"name": name, "function": function, "files": "|".join(files) or "--no-such-option",
       "options": " ".join(options)}


def main(argv):
    kind = argv[1]
    if kind == "man":
        name, build_name, version, summary, out = argv[2:7]
        command = argv[7:]
        page = man(name, version, summary, renamed(help_text(command), build_name, name))
    elif kind == "bash":
        name, build_name, out = argv[2:5]
        page = bash(name, renamed(help_text(argv[5:]), build_name, name))
    else:
        sys.exit(__doc__)
    Path(out).write_text(page)


if __name__ == "__main__":
    main(sys.argv)
