#!/usr/bin/env python3
"""The unpaced intro in the web page against the native capture, with the same output.

Both write the whole intro's frame log and nothing else: the page's test mode
(index.html?test=intro) in headless Chromium, and `capture --frames-log`. The runs alternate,
page then capture, ROUNDS times, on the same machine in the same minutes, so a busy neighbour
slows both alike. Prints each run's wall time and the best of each, and their ratio. The page's
time runs from the test run's start to its last log line, taken by the page itself, so loading
the page and compiling the module are left out; `--load` reports those apart.

--web may be given more than once (a page before and after a change, say): each round then runs
every page in turn, then capture, and each page's best and median are set against capture's.

--browser firefox runs the pages in headless Firefox (firefox-esr) instead.

usage: web_speed.py --capture BUILD/capture --web BUILD-WEB [--web OTHER-BUILD-WEB] [--rounds N]
                    [--browser chromium|firefox]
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


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--web", required=True, action="append")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--browser", choices=("chromium", "firefox"), default="chromium")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vortane-web-speed-")
    servers = [StaticServer(web) for web in args.web]
    if args.browser == "firefox":
        from firefox import Firefox
        browser = Firefox()
    else:
        browser = Browser()
    pages = {web: [] for web in args.web}
    captures = []
    try:
        for i in range(args.rounds):
            line, logged = [], []
            for web, server in zip(args.web, servers):
                p, p_frames, loaded = page_seconds(browser, server.url)
                pages[web].append(p)
                logged.append((web, p_frames))
                line.append("page %s %.3f s%s" % (web, p, " (%.3f s with loading)" % loaded
                                                  if args.load else ""))
            c, c_frames = capture_seconds(args.capture, work)
            for web, p_frames in logged:
                if p_frames != c_frames:
                    print("the page %s logged %d frames, capture %d" % (web, p_frames, c_frames))
                    return 1
            captures.append(c)
            print("round %d: %s, capture %.3f s, %d frames" %
                  (i + 1, ", ".join(line), c, c_frames))
    finally:
        browser.close()
        for server in servers:
            server.close()
    best_c, median_c = min(captures), median(captures)
    print("capture: best %.3f s, median %.3f s" % (best_c, median_c))
    for web in args.web:
        best_p, median_p = min(pages[web]), median(pages[web])
        print("page %s: best %.3f s, median %.3f s: %.2f times capture's time (best against "
              "best), %.2f (median against median)" %
              (web, best_p, median_p, best_p / best_c, median_p / median_c))
    return 0


if __name__ == "__main__":
    sys.exit(main())
