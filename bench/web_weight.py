#!/usr/bin/env python3
"""The web page's weight: the bytes of every file it fetches from its folder, as they lie there
and gzip-compressed (what a server that compresses would send).

The page is opened in headless Chromium until its machine is ready, so the list is what the page
asks for rather than a list kept here; and audio.js, the sound's worklet, which the page loads at
its first Start through the audio context, out of sight of the page's own network events. Exits 1 when the page weighs more than --limit
bytes (300 000 unless told).

usage: web_weight.py --web BUILD-WEB [--limit BYTES]
"""

import argparse
import gzip
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser import Browser, StaticServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--limit", type=int, default=300_000)
    args = parser.parse_args()
    server = StaticServer(args.web)
    browser = Browser()
    try:
        browser.navigate(server.url + "index.html")
        browser.wait_for("!document.getElementById('start').disabled", 60)
        requested = list(browser.requested)
    finally:
        browser.close()
        server.close()
    files = []
    requested.append(server.url + "audio.js")
    for url in requested:
        if not url.startswith(server.url):
            continue
        name = urllib.parse.urlparse(url).path.lstrip("/") or "index.html"
        # Only what the folder holds (a browser may ask for more of its own accord).
        if name not in files and os.path.exists(os.path.join(args.web, name)):
            files.append(name)
    total = total_gz = 0
    for name in files:
        with open(os.path.join(args.web, name), "rb") as f:
            data = f.read()
        packed = len(gzip.compress(data, compresslevel=9))
        total += len(data)
        total_gz += packed
        print("%-20s %8d bytes, %7d gzipped" % (name, len(data), packed))
    print("%-20s %8d bytes, %7d gzipped (limit %d)" % ("the page", total, total_gz, args.limit))
    return 0 if total <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
