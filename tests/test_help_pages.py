#!/usr/bin/env python3
"""The manual pages and bash completions made from capture's and modplay's --help: every option
the help lists is in both, the page names the installed command where the help names the build's
program, and a row's wrapped description is one paragraph.

usage: test_help_pages.py WORK_DIR CAPTURE MODPLAY [EMULATOR...]"""
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
PAGES = HERE.parent / "tools" / "manpage" / "help_pages.py"


def main(argv):
    work, capture, modplay, emulator = Path(argv[1]), argv[2], argv[3], argv[4:]
    work.mkdir(parents=True, exist_ok=True)
    failures = []
    for program, build_name, name in ((capture, "capture", "vortane-capture"),
                                      (modplay, "modplay", "vortane-modplay")):
        help_text = subprocess.run(emulator + [program, "--help"], check=True,
                                   capture_output=True, text=True).stdout
        options = sorted(set(re.findall(r"^  (--[a-z][-a-z]*)", help_text, flags=re.M)))
        if len(options) < 5:
            failures.append("%s: only %d options found in --help" % (name, len(options)))
        page, completion = work / (name + ".1"), work / name
        subprocess.run([sys.executable, str(PAGES), "man", name, build_name, "0", "summary",
                        str(page)] + emulator + [program], check=True)
        subprocess.run([sys.executable, str(PAGES), "bash", name, build_name, str(completion)]
                       + emulator + [program], check=True)
        roff, bash = page.read_text(), completion.read_text()
        words = re.search(r'compgen -W "([^"]*)"', bash).group(1).split()
        for option in options:
            if ".B " + option.replace("-", "\\-") not in roff:
                failures.append("%s: %s has no entry in the page" % (name, option))
            if option not in words:
                failures.append("%s: %s is not completed" % (name, option))
        synopsis = roff.split(".SH SYNOPSIS", 1)[1].split(".SH", 1)[0]
        if ".B " + name.replace("-", "\\-") not in synopsis or ".B " + build_name in synopsis:
            failures.append("%s: the synopsis does not name the installed command:\n%s"
                            % (name, synopsis))
        # A description wrapped over several help lines is one entry, not a row of its own.
        if re.search(r"^\.TP\n\.B [a-z(]", roff, flags=re.M):
            failures.append("%s: a continuation line became an entry of its own" % name)
    # The options that take a file or a folder complete file names.
    bash = (work / "vortane-capture").read_text()
    for option in ("--frames-log", "--wav", "--out", "--keys"):
        if option not in bash.split("case", 1)[1].split("esac", 1)[0]:
            failures.append("vortane-capture: %s does not complete file names" % option)
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
