#!/usr/bin/env python3
"""The unpaced intro in the web page against the native capture, with the same output.

Both write the whole intro's frame log and nothing else: the page's test mode
(index.html?test=intro) in headless Chromium, and `capture --frames-log`. The runs alternate,
page then capture, ROUNDS times, on the same machine in the same minutes, so a busy neighbour
slows both alike. Prints each run's wall time and the best of each, and their ratio. The page's
time runs from the test run's start to its last log line, taken by the page itself, so loading
the page and compiling the module are left out; `--load` reports those apart.

usage: web_speed.py --capture BUILD/capture --web BUILD-WEB [--rounds N] [--program intro]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser import Browser, StaticServer  # noqa: E402

ULTRASND = "220,1,1,5,5"


def capture_seconds(capture, work):
    log = os.path.join(work, "capture.log")
    args = [os.path.abspath(capture), "--quiet", "--clean-env", "--env", "ULTRASND=" + ULTRASND,
            "--frames-log", log, "intro"]
    start = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL,
                   cwd=os.path.dirname(os.path.abspath(capture)))
    seconds = time.monotonic() - start
    with open(log) as f:
        return seconds, f.read().count("\n")


def page_seconds(browser, url):
    start = time.monotonic()
    browser.navigate(url + "index.html?test=intro")
    browser.wait_for("(() => { const l = document.getElementById('log');"
                     " return l && l.dataset.done; })()", 600, poll=0.05)
    loaded = time.monotonic() - start
    run_ms = float(browser.evaluate("document.getElementById('log').dataset.runMs"))
    frames = browser.evaluate("document.getElementById('log').textContent").count("\n")
    return run_ms / 1000, frames, loaded


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--load", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vortane-web-speed-")
    server = StaticServer(args.web)
    browser = Browser()
    pages, captures = [], []
    try:
        for i in range(args.rounds):
            p, p_frames, loaded = page_seconds(browser, server.url)
            c, c_frames = capture_seconds(args.capture, work)
            if p_frames != c_frames:
                print("the page logged %d frames, capture %d" % (p_frames, c_frames))
                return 1
            pages.append(p)
            captures.append(c)
            print("round %d: page %.3f s%s, capture %.3f s, %d frames" %
                  (i + 1, p, " (%.3f s with loading)" % loaded if args.load else "", c, c_frames))
    finally:
        browser.close()
        server.close()
    best_p, best_c = min(pages), min(captures)
    print("best: page %.3f s, capture %.3f s: the page takes %.2f times capture's time" %
          (best_p, best_c, best_p / best_c))
    return 0


if __name__ == "__main__":
    sys.exit(main())
