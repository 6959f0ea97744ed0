#!/usr/bin/env python3
"""The page's picture in step with its sound, in headless Chromium: while the intro's music plays,
each animation frame's picture is the frame whose sound the listener hears then. The page measures
it by its own clocks (window.vortaneSoundOffsets): the machine time at which the frame on the canvas
was finished, less the machine time the audio worklet's last report, carried on to that moment
through the context's output timestamp, says is heard. The frame shown is the newest one finished
by then, so the offset lies within a frame below zero; a picture paced by the wall clock instead
stands ahead of the sound by the worklet's queue and the output's delay.

Checked while the music plays, after a pause and after a seek.

usage: test_web_sound.py --web BUILD-WEB
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, StaticServer, report  # noqa: E402

# Mode 13h's frame, in ms: 449 lines of 800 dots at 25.175 MHz.
FRAME_MS = 449 * 800 / 25175.0
# The report's time carried on to the animation frame, and the animation frame's own timing.
SLACK_MS = 3.0


def key(browser, name, code, vk):
    for kind in ("rawKeyDown", "keyUp"):
        browser.command("Input.dispatchKeyEvent", {"type": kind, "key": name, "code": code,
                                                   "windowsVirtualKeyCode": vk})


def offsets_for(browser, seconds):
    """The page's offsets over the next `seconds`."""
    start = browser.evaluate("performance.now()")
    time.sleep(seconds)
    got = json.loads(browser.evaluate("JSON.stringify(window.vortaneSoundOffsets())"))
    return [o["offset"] for o in got if o["at"] >= start]


def check(label, offsets):
    failures = []
    if len(offsets) < 60:
        return ["%s: %d animation frames measured with the sound playing" % (label, len(offsets))]
    inside = [o for o in offsets if -FRAME_MS - SLACK_MS <= o <= SLACK_MS]
    ordered = sorted(offsets)
    summary = "%d frames, %.1f to %.1f ms (median %.1f)" % (
        len(offsets), ordered[0], ordered[-1], ordered[len(ordered) // 2])
    print("%s: picture minus sound %s, %d within a frame" % (label, summary, len(inside)))
    # A refresh that comes late (the page busy, the machine's frame under way) may show a frame
    # one more behind; the most keep to the frame heard.
    if len(inside) < 0.9 * len(offsets):
        failures.append("%s: picture minus sound heard %s: only %d within a frame" %
                        (label, summary, len(inside)))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.web, "vortane.wasm.gz")):
        print("no web build in %s: run make web first" % args.web)
        return 1
    server = StaticServer(args.web)
    browser = Browser()
    failures = []
    try:
        browser.navigate(server.url + "index.html")
        browser.wait_for("!document.getElementById('start').disabled", 60)
        browser.evaluate("document.getElementById('program').value = 'intro';"
                         "document.getElementById('start').click()")
        browser.wait_for("document.getElementById('stage').dataset.audio === 'running'", 30)
        time.sleep(2)
        failures += check("playing", offsets_for(browser, 4))
        key(browser, " ", "Space", 32)
        browser.wait_for("document.getElementById('controls').dataset.paused === '1'", 30)
        time.sleep(1)
        key(browser, " ", "Space", 32)
        browser.wait_for("document.getElementById('controls').dataset.paused === '0'", 30)
        time.sleep(1)
        failures += check("after a pause", offsets_for(browser, 3))
        key(browser, "ArrowRight", "ArrowRight", 39)
        time.sleep(1.5)
        failures += check("after a seek", offsets_for(browser, 3))
        browser.evaluate("document.getElementById('stop').click()")
    finally:
        browser.close()
        server.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
