#!/usr/bin/env python3
"""Copies the page's hand-written scripts without what only their reader needs: lines that hold
nothing but a comment, blank lines and each line's indentation. What is left is the same program
line for line (no statement is joined to another, so no semicolon is ever missed) and a third
lighter. Comments after code stay: a // inside a string cannot be told from one without a parser.

usage: shrink_js.py IN OUT
"""

import sys


def shrink(text):
    lines = []
    for line in text.split("\n"):
        kept = line.strip()
        if kept and not kept.startswith("//"):
            lines.append(kept)
    return "\n".join(lines) + "\n"


def main():
    source, target = sys.argv[1:3]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    shrunk = shrink(text)
    if "`" in shrunk or "/*" in shrunk:
        # A template literal may span lines, a block comment hides code: neither is shrunk.
        sys.exit("%s: template literals and block comments are not shrunk" % source)
    with open(target, "w", encoding="utf-8") as f:
        f.write(shrunk)


if __name__ == "__main__":
    main()
