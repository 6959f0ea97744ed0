#!/usr/bin/env python3
"""The web page's machine against capture's, in headless Chromium.

Serves a build-web tree on a loopback port, runs the page's test mode (index.html?test=...) for
the intro and for scripted reader runs, and compares the frame log, the exit code and the final
text screen with capture's, line for line, and the intro's sound with capture's WAV. Then a short live run: the page starts the reader on a
click, shows its frames on the canvas, and a key typed into the page reaches the reader.

usage: test_web_page.py --capture BUILD/capture --web BUILD-WEB [--work DIR]
"""

import argparse
import array
import base64
import gzip
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, StaticServer, report  # noqa: E402
from png_read import read_png_rgb  # noqa: E402

# The DOS environment the page gives the machine.
ULTRASND = "220,1,1,5,5"

# (name, program, words, key script, with sound)
CASES = [
    ("intro", "intro", [], "", True),
    ("reader-bliep", "reader", ["-bliep"], "20:Down,24:Down,30:Down,40:B,60:N,80:G,90:Up,120:Esc",
     False),
    ("reader-poing", "reader", ["-poing"], "40:Left,90:Right,150:Left,400:Esc", False),
]

TEST_TIMEOUT = 600  # seconds a test run may take in the page; the intro takes some seconds


def capture_run(capture, work, name, program, words, keys, sound):
    log = os.path.abspath(os.path.join(work, name + ".capture.log"))
    dump = os.path.abspath(os.path.join(work, name + ".capture.txt"))
    wav = os.path.abspath(os.path.join(work, name + ".capture.wav"))
    capture = os.path.abspath(capture)
    args = [capture, "--quiet", "--clean-env", "--env", "ULTRASND=" + ULTRASND,
            "--frames-log", log, "--text-dump", dump]
    if sound:
        args += ["--wav", wav]
    if keys:
        args += ["--keys", keys]
    # The intro finds VORTANE.MOD beside capture, in the build directory.
    code = subprocess.run(args + [program] + words, stdout=subprocess.DEVNULL,
                          cwd=os.path.dirname(os.path.abspath(capture))).returncode
    with open(log) as f:
        lines = f.read().splitlines()
    with open(dump, encoding="utf-8") as f:
        text = f.read()
    return lines, code, text, wav_levels(wav) if sound else None


# The mean square of each channel over each tenth of a second of a 16-bit stereo WAV, and its
# length in seconds.
def wav_levels(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    block = rate // 10
    blocks = []
    for start in range(0, len(samples) // 2 - block + 1, block):
        part = samples[2 * start:2 * (start + block)]
        blocks.append((sum(v * v for v in part[0::2]) / block / 32768.0 ** 2,
                       sum(v * v for v in part[1::2]) / block / 32768.0 ** 2))
    return len(samples) / 2 / rate, blocks


def page_run(browser, url, program, words, keys, sound):
    query = {"test": program}
    if sound:
        query["sound"] = "1"
    if words:
        query["args"] = " ".join(words)
    if keys:
        query["keys"] = keys
    browser.navigate(url + "index.html?" + urllib.parse.urlencode(query))
    browser.wait_for("(() => { const l = document.getElementById('log');"
                     " return l && l.dataset.done; })()", TEST_TIMEOUT)
    error = browser.evaluate("document.getElementById('log').dataset.error || ''")
    if error:
        raise AssertionError("the page's run failed: " + error)
    lines = browser.evaluate("document.getElementById('log').textContent").splitlines()
    code = int(browser.evaluate("document.getElementById('log').dataset.exit"))
    text = browser.evaluate("document.getElementById('text-screen').textContent")
    levels = None
    if sound:
        measured = json.loads(browser.evaluate("document.getElementById('log').dataset.sound"))
        levels = (measured["seconds"], [tuple(b) for b in measured["blocks"]],
                  measured["runSeconds"])
    return lines, code, text, levels


# The sound the page was handed: as long as the run, to the sample; and against capture's WAV, the
# same level overall and in every second, channel by channel. Capture's sound went through SDL's
# resampler to 44,100 Hz, which runs 0.06 % short (52 ms over the intro), and into 16 bits. A lost
# or doubled chunk shows in the length, a wrong rate or swapped channels in the levels.
def compare_sound(name, expected, got):
    (e_seconds, e_blocks), (g_seconds, g_blocks, run_seconds) = expected, got
    failures = []
    if abs(g_seconds - run_seconds) > 1 / 30000:
        failures.append("%s: %.6f s of sound from the page for a run of %.6f s" %
                        (name, g_seconds, run_seconds))
    if abs(e_seconds - g_seconds) > 0.001 * g_seconds:
        failures.append("%s: %.3f s of sound from capture, %.3f s from the page" %
                        (name, e_seconds, g_seconds))
    for channel in (0, 1):
        e_all = math.sqrt(sum(b[channel] for b in e_blocks) / max(1, len(e_blocks)))
        g_all = math.sqrt(sum(b[channel] for b in g_blocks) / max(1, len(g_blocks)))
        if e_all < 0.01:
            failures.append("%s: capture's sound is silent (level %.5f)" % (name, e_all))
        elif abs(e_all - g_all) > 0.005 * e_all:
            failures.append("%s: channel %d's level overall: capture %.5f, page %.5f" %
                            (name, channel, e_all, g_all))
    # Seconds of ten tenths, each of capture's on its own time line: the resampler's drift moves
    # a loud edge a few milliseconds, which shows in a tenth but hardly in a second.
    scale = e_seconds / g_seconds if g_seconds else 1
    for second in range(len(g_blocks) // 10):
        g = [sum(b[c] for b in g_blocks[10 * second:10 * second + 10]) / 10 for c in (0, 1)]
        start = int(round(10 * second * scale))
        part = e_blocks[start:start + 10]
        if len(part) < 10:
            break
        e = [sum(b[c] for b in part) / 10 for c in (0, 1)]
        for channel, ev, gv in (("left", e[0], g[0]), ("right", e[1], g[1])):
            if abs(math.sqrt(ev) - math.sqrt(gv)) > 0.02 * math.sqrt(ev) + 0.001:
                failures.append("%s: the %s channel's level in second %d: capture %.4f, page "
                                "%.4f" % (name, channel, second, math.sqrt(ev), math.sqrt(gv)))
                return failures
    return failures


def compare(name, expected, got):
    failures = []
    (e_lines, e_code, e_text, e_sound), (g_lines, g_code, g_text, g_sound) = expected, got
    if e_sound is not None:
        failures += compare_sound(name, e_sound, g_sound)
    for i, (e, g) in enumerate(zip(e_lines, g_lines)):
        if e != g:
            failures.append("%s: frame log line %d differs: capture %r, page %r" % (name, i + 1, e, g))
            break
    if len(e_lines) != len(g_lines):
        failures.append("%s: capture logged %d frames, the page %d" %
                        (name, len(e_lines), len(g_lines)))
    if not e_lines:
        failures.append("%s: capture logged no frames" % name)
    if e_code != g_code:
        failures.append("%s: exit code %d from capture, %d from the page" % (name, e_code, g_code))
    if e_text != g_text:
        failures.append("%s: the final text screens differ:\n--- capture\n%s--- page\n%s" %
                        (name, e_text, g_text))
    return failures


# The live page: Start, frames on the canvas, a key to the reader, the closing screen.
def live_run(browser, url):
    failures = []
    browser.navigate(url + "index.html")
    browser.wait_for("!document.getElementById('start').disabled", 60)
    message = browser.evaluate("document.getElementById('message').textContent")
    if message:
        failures.append("live: the page shows a message at start: " + message)
    browser.evaluate("document.getElementById('program').value = 'reader';"
                     "document.getElementById('start').click()")
    # The reader's info screen: a text mode frame drawn on the canvas, not black.
    lit = ("(() => { const c = document.getElementById('screen');"
           " if (!(document.getElementById('stage').dataset.mode || '').startsWith('720x'))"
           " return false;"
           " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
           " for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) return true;"
           " return false; })()")
    browser.wait_for(lit, 60)
    for kind in ("rawKeyDown", "keyUp"):
        browser.command("Input.dispatchKeyEvent", {"type": kind, "key": "Escape",
                                                   "code": "Escape", "windowsVirtualKeyCode": 27})
    browser.wait_for("document.getElementById('start').textContent === 'Run again'", 60)
    text = browser.evaluate("document.getElementById('text-screen').textContent")
    if not text.strip():
        failures.append("live: no closing screen after Esc")
    return failures


# The page's seeks: a test run from a frame (headless up to it, as the live page's seeks run)
# gives capture --from's frames; a link's #t= opens the live page at that moment, where the
# viewer's keys pause it and Esc leaves the intro.
def seeks(browser, url, capture, work):
    failures = []
    for first in (1500, 5000):
        log = os.path.abspath(os.path.join(work, "from-%d.capture.log" % first))
        subprocess.run([os.path.abspath(capture), "--quiet", "--clean-env", "--env",
                        "ULTRASND=" + ULTRASND, "--from", str(first), "--frames-log", log,
                        "intro"], stdout=subprocess.DEVNULL,
                       cwd=os.path.dirname(os.path.abspath(capture)), check=True)
        with open(log) as f:
            expected = f.read().splitlines()
        browser.navigate(url + "index.html?" + urllib.parse.urlencode(
            {"test": "intro", "from": str(first)}))
        browser.wait_for("(() => { const l = document.getElementById('log');"
                         " return l && l.dataset.done; })()", TEST_TIMEOUT)
        got = browser.evaluate("document.getElementById('log').textContent").splitlines()
        if not got or got != expected:
            failures.append("seek: the page's run from frame %d has %d frames, capture's %d%s" %
                            (first, len(got), len(expected),
                             "" if len(got) != len(expected) else ", different ones"))
    browser.navigate(url + "index.html#t=45.2")
    browser.wait_for("!document.getElementById('start').disabled", 60)
    browser.evaluate("document.getElementById('start').click()")
    browser.wait_for("(document.getElementById('time').textContent || '').includes('mirrored fan')",
                     60)
    for kind in ("rawKeyDown", "keyUp"):
        browser.command("Input.dispatchKeyEvent", {"type": kind, "key": " ", "code": "Space",
                                                   "windowsVirtualKeyCode": 32})
    browser.wait_for("document.getElementById('controls').dataset.paused === '1'", 30)
    frame = int(browser.evaluate("document.getElementById('controls').dataset.frame"))
    if not 3165 <= frame < 3165 + 140:
        failures.append("seek: #t=45.2 opened the intro at frame %d, not just after 3165" % frame)
    for kind in ("rawKeyDown", "keyUp"):
        browser.command("Input.dispatchKeyEvent", {"type": kind, "key": "Escape",
                                                   "code": "Escape", "windowsVirtualKeyCode": 27})
    browser.wait_for("document.getElementById('start').textContent === 'Run again'", 60)
    return failures


# The unpaced run sleeps now and then to give the page its turn: a timer set by the page fires
# while the run is under way and finds the log further on each time. A run that slept in no
# way that lets the browser go on would only be seen once it was over.
SEEN_FRAMES = """
window.testSeen = new Set();
setInterval(() => {
  const s = document.getElementById('status');
  const text = s ? s.textContent : '';
  const now = performance.now();
  if (text.startsWith('Test run of') && window.testStart === undefined) window.testStart = now;
  if (/ done, exit code/.test(text) && window.testEnd === undefined) window.testEnd = now;
  const m = /: frame (\\d+)$/.exec(text);
  if (m) window.testSeen.add(+m[1]);
}, 1);
"""


def run_yields(browser, url):
    script = browser.command("Page.addScriptToEvaluateOnNewDocument",
                             {"source": SEEN_FRAMES})["identifier"]
    browser.navigate(url + "index.html?test=intro")
    browser.wait_for("(() => { const l = document.getElementById('log');"
                     " return l && l.dataset.done; })()", TEST_TIMEOUT)
    seen = browser.evaluate("[...window.testSeen].length")
    lasted = browser.evaluate("(window.testEnd || performance.now()) - (window.testStart || 0)")
    browser.command("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})
    # The run gives the page its turn every 100 ms: a fast machine's run has fewer turns than a
    # slow one's, and the page's timer sees at least half of them.
    wanted = max(1, int(lasted // 100) // 2)
    if seen < wanted:
        return ["the intro's test run of %d ms let the page see it at %d points on its way, "
                "not %d or more" % (lasted, seen, wanted)]
    return []


# Every display refresh paints a new frame, the one the frame picker picks for it: at 60 Hz one of
# the machine's frames in seven is left out, never two in a row. Counted from the pictures put on
# the canvas, placed on capture's frame log by their CRCs, over 600 refreshes of the rainbow's
# and the plasma's ever-changing frames. A refresh the browser itself lets go by (a loaded
# machine) leaves a longer gap and may leave out two: a step counts as a frame lost only when it is
# larger than the time between its refreshes holds.
def every_frame(browser, url, work):
    from painted import PROBE, measure, read_log
    crcs = read_log(os.path.join(work, "intro.capture.log"))
    script = browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    try:
        counts = measure(browser, url, crcs, 1500, 600)
    finally:
        browser.command("Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": script["identifier"]})
    print("every frame: %s" % counts)
    if (counts["painted"] < 0.97 * counts["refreshes"] or
            counts["lost"] > counts["refreshes"] // 100 or counts["unknown"]):
        return ["the page painted %(painted)d different frames in %(refreshes)d refreshes, "
                "leaving out two or more at once %(two_in_a_row)d times (at most "
                "%(largest_jump)d), more than the refreshes' times hold %(lost)d times, "
                "%(unknown)d pictures not in the run" % counts]
    return []


def key_event(browser, kind, name, code, vk, modifiers=0):
    browser.command("Input.dispatchKeyEvent", {"type": kind, "key": name, "code": code,
                                               "windowsVirtualKeyCode": vk,
                                               "modifiers": modifiers})


def key(browser, name, code, vk, modifiers=0):
    for kind in ("rawKeyDown", "keyUp"):
        key_event(browser, kind, name, code, vk, modifiers)


def click(browser, element_id, count=1):
    x, y = browser.evaluate("(() => { const r = document.getElementById(%r)"
                            ".getBoundingClientRect(); return [r.x + r.width / 2,"
                            " r.y + r.height / 2]; })()" % element_id)
    for n in range(1, count + 1):
        for kind in ("mousePressed", "mouseReleased"):
            browser.command("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                         "button": "left", "clickCount": n})


# The page draws what the window draws: a seek while paused shows the frame sought (the picture
# painted is capture's frame of the number the bar says), F1 puts the keys over the picture,
# #t=1:05 is a minute and five seconds as capture reads it, and a double click on Start is no
# Stop.
def page_draws(browser, url, capture, work):
    from painted import PROBE, read_log
    failures = []
    crcs = read_log(os.path.join(work, "intro.capture.log"))
    log = os.path.abspath(os.path.join(work, "from-1-05.capture.log"))
    subprocess.run([os.path.abspath(capture), "--quiet", "--clean-env", "--env",
                    "ULTRASND=" + ULTRASND, "--from", "1:05", "--max-frames", "4600",
                    "--frames-log", log, "intro"], stdout=subprocess.DEVNULL,
                   cwd=os.path.dirname(os.path.abspath(capture)))
    with open(log) as f:
        first = int(f.readline().split()[0])
    script = browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    try:
        browser.navigate("about:blank")  # a new document, not the last one's hash changed
        browser.navigate(url + "index.html#t=1:05")
        browser.wait_for("!document.getElementById('start').disabled", 60)
        click(browser, "start", 2)
        browser.wait_for("+(document.getElementById('controls').dataset.frame || 0) > 0", 60)
        opened = int(browser.evaluate("document.getElementById('controls').dataset.frame"))
        if not first <= opened < first + 140:
            failures.append("#t=1:05 opened the intro at frame %d, capture --from 1:05 at %d" %
                            (opened, first))
        time.sleep(1.2)
        if browser.evaluate("document.getElementById('start').textContent === 'Run again'"):
            failures.append("a double click on Start stopped the run")
        browser.evaluate("window.probing = true")
        key(browser, " ", "Space", 32)
        browser.wait_for("document.getElementById('controls').dataset.paused === '1'", 30)
        for name, code, vk in (("ArrowLeft", "ArrowLeft", 37), ("ArrowRight", "ArrowRight", 39),
                               ("ArrowLeft", "ArrowLeft", 37)):
            before = int(browser.evaluate("document.getElementById('controls').dataset.frame"))
            key(browser, name, code, vk)
            browser.wait_for("+document.getElementById('controls').dataset.frame !== %d" %
                             before, 30)
        sought = int(browser.evaluate("document.getElementById('controls').dataset.frame"))
        # Paused, the page's own bar is up over the bottom of the picture: the canvas leaves its
        # overlay's bar out, even in the moment after a key, so the two never lie one over the
        # other.
        time.sleep(0.4)
        if browser.evaluate("document.getElementById('controls').hidden"):
            failures.append("paused, the page's bar is hidden")
        painted = browser.evaluate("window.painted.length ? window.painted.slice(-1)[0][1] : 0")
        if painted != crcs[sought - 1]:
            failures.append("with the page's bar up, the canvas shows %s, not frame %d itself" %
                            ("frame %d" % (crcs.index(painted) + 1) if painted in crcs
                             else "a picture with an overlay", sought))
        browser.screenshot(os.path.join(work, "page-bar.png"))
        # The overlay goes after its moment; the picture left is the frame itself.
        time.sleep(2.5)
        painted = browser.evaluate("window.painted.length ? window.painted.slice(-1)[0][1] : 0")
        if painted != crcs[sought - 1]:
            failures.append("paused and sought to frame %d, the canvas shows %s" %
                            (sought, "frame %d" % (crcs.index(painted) + 1)
                             if painted in crcs else "no frame of the run"))
        key(browser, "F1", "F1", 112)
        browser.wait_for("window.painted.length && window.painted.slice(-1)[0][1] !== %d" %
                         painted, 10)
        browser.screenshot(os.path.join(work, "help-panel.png"))
        stop_live(browser)
    except TimeoutError as e:
        failures.append("page drawing: " + str(e))
    finally:
        browser.command("Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": script["identifier"]})
    return failures


# The mouse in the page, as in the window: paused, a click on the bar at a fraction lands on the
# frame of that fraction, hovering names what lies there, the wheel moves 5 s, a click on the
# picture plays on; the bar is a slider whose value screen readers are told.
def page_mouse(browser, url):
    failures = []
    frame_js = "+document.getElementById('controls').dataset.frame"
    try:
        browser.navigate("about:blank")
        start_live(browser, url, "intro")
        browser.wait_for(frame_js + " > 100", 60)
        key(browser, " ", "Space", 32)
        browser.wait_for("document.getElementById('controls').dataset.paused === '1'", 30)
        frames_total = browser.evaluate("+document.getElementById('seekbar')"
                                        ".getAttribute('aria-valuemax')")
        box = browser.evaluate("(() => { const r = document.getElementById('seekbar')"
                               ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height];"
                               " })()")
        for share in (0.25, 0.5, 0.9):
            x, y = box[0] + share * box[2], box[1] + box[3] / 2
            browser.command("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
            hover = browser.evaluate("document.getElementById('hover').hidden ? '' :"
                                     " document.getElementById('hover').textContent")
            want = max(1, round(share * frames_total))
            for kind in ("mousePressed", "mouseReleased"):
                browser.command("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                             "button": "left", "clickCount": 1})
            try:
                browser.wait_for("Math.abs(%s - %d) <= 2" % (frame_js, want), 30)
            except TimeoutError:
                failures.append("a click at %d%% of the page's bar went to frame %d, not %d" %
                                (100 * share, browser.evaluate(frame_js), want))
            if ("frame %d" % want) not in hover and ("frame %d" % (want - 1)) not in hover and \
                    ("frame %d" % (want + 1)) not in hover:
                failures.append("hovering at %d%% of the bar says %r" % (100 * share, hover))
        now = browser.evaluate("+document.getElementById('seekbar').getAttribute('aria-valuenow')")
        if now != browser.evaluate(frame_js):
            failures.append("the slider's value is %r, the frame %r" %
                            (now, browser.evaluate(frame_js)))
        before = browser.evaluate(frame_js)
        cx, cy = browser.evaluate("(() => { const r = document.getElementById('screen')"
                                  ".getBoundingClientRect(); return [r.x + r.width / 2,"
                                  " r.y + r.height / 3]; })()")
        browser.command("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": cx, "y": cy,
                                                     "deltaX": 0, "deltaY": -100})
        try:
            browser.wait_for("Math.abs(%s - %d) <= 2" % (frame_js, before + 350), 30)
        except TimeoutError:
            failures.append("the wheel went from frame %d to %d, not 5 s on" %
                            (before, browser.evaluate(frame_js)))
        # A frame back goes on while its key or its button is held (one keydown, no repeats),
        # and stops when let go.
        bx, by = browser.evaluate("(() => { const r = document.getElementById('c-stepback')"
                                  ".getBoundingClientRect(); return [r.x + r.width / 2,"
                                  " r.y + r.height / 2]; })()")
        holds = (("the , key", lambda: key_event(browser, "rawKeyDown", ",", "Comma", 188),
                  lambda: key_event(browser, "keyUp", ",", "Comma", 188)),
                 ("the frame back button",
                  lambda: browser.command("Input.dispatchMouseEvent", {
                      "type": "mousePressed", "x": bx, "y": by, "button": "left",
                      "clickCount": 1}),
                  lambda: browser.command("Input.dispatchMouseEvent", {
                      "type": "mouseReleased", "x": bx, "y": by, "button": "left",
                      "clickCount": 1})))
        for what, down, up in holds:
            start = browser.evaluate(frame_js)
            down()
            time.sleep(1.0)
            up()
            time.sleep(0.2)
            let_go = browser.evaluate(frame_js)
            time.sleep(0.5)
            after = browser.evaluate(frame_js)
            if start - let_go < 20:
                failures.append("%s held a second went from frame %d to %d" %
                                (what, start, let_go))
            if after != let_go:
                failures.append("%s let go at frame %d went on to %d" % (what, let_go, after))
        for kind in ("mousePressed", "mouseReleased"):
            browser.command("Input.dispatchMouseEvent", {"type": kind, "x": cx, "y": cy,
                                                         "button": "left", "clickCount": 1})
        try:
            browser.wait_for("document.getElementById('controls').dataset.paused === '0'", 10)
        except TimeoutError:
            failures.append("a click on the picture did not play on")
        stop_live(browser)
    except TimeoutError as e:
        failures.append("page mouse: " + str(e))
    return failures


def frames(browser):
    return int(browser.evaluate("document.getElementById('stage').dataset.frames || '0'"))


def start_live(browser, url, program):
    browser.navigate(url + "index.html")
    browser.wait_for("!document.getElementById('start').disabled", 60)
    browser.evaluate("document.getElementById('program').value = %r;"
                     "document.getElementById('start').click()" % program)


def stop_live(browser):
    browser.evaluate("document.getElementById('stop').click()")
    browser.wait_for("document.getElementById('start').textContent === 'Run again'", 60)


# Full screen on the button (a real click: browsers allow it only on a user's gesture) and off on
# F11; the picture stays the largest 4:3 box either way.
def full_screen(browser, url):
    failures = []
    browser.navigate(url + "index.html")
    browser.wait_for("!document.getElementById('start').disabled", 60)
    x, y = browser.evaluate("(() => { const r = document.getElementById('fullscreen')"
                            ".getBoundingClientRect(); return [r.x + r.width / 2,"
                            " r.y + r.height / 2]; })()")
    for kind in ("mousePressed", "mouseReleased"):
        browser.command("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                     "button": "left", "clickCount": 1})
    # The largest 4:3 box: as wide or as tall as the stage, within it, 4:3 to the pixel.
    fits = ("(() => { const s = document.getElementById('stage'),"
            " c = document.getElementById('screen').getBoundingClientRect();"
            " return Math.abs(c.width * 3 - c.height * 4) <= 4 && c.width <= s.clientWidth + 1 &&"
            " c.height <= s.clientHeight + 1 && (Math.abs(c.width - s.clientWidth) <= 1 ||"
            " Math.abs(c.height - s.clientHeight) <= 1); })()")
    for want in (True, False):
        browser.wait_for("!!document.fullscreenElement === %s" % ("true" if want else "false"), 30)
        try:
            browser.wait_for(fits, 10)
        except TimeoutError:
            failures.append("full screen %s: the picture is not the stage's 4:3 box: %s" %
                            (want, browser.evaluate(
                                "JSON.stringify(document.getElementById('screen')"
                                ".getBoundingClientRect())")))
        if want:
            for kind in ("rawKeyDown", "keyUp"):
                browser.command("Input.dispatchKeyEvent", {"type": kind, "key": "F11",
                                                           "code": "F11",
                                                           "windowsVirtualKeyCode": 122})
    return failures


# Listens to what the page's audio worklet plays: an analyser on its output, and its level over
# the last 85 ms.
AUDIO_TAP = """
const connect = AudioNode.prototype.connect;
AudioNode.prototype.connect = function (destination, ...rest) {
  if (this instanceof AudioWorkletNode && !window.testTap) {
    window.testTap = this.context.createAnalyser();
    window.testTap.fftSize = 4096;
    connect.call(this, window.testTap);
  }
  return connect.call(this, destination, ...rest);
};
window.testLevel = () => {
  if (!window.testTap) return 0;
  const d = new Float32Array(window.testTap.fftSize);
  window.testTap.getFloatTimeDomainData(d);
  let sum = 0;
  for (const v of d) sum += v * v;
  return Math.sqrt(sum / d.length);
};
"""


# The intro's music comes out of the worklet; a hidden tab stops the machine and the sound
# together; shown again, both go on.
def hidden_tab(browser, url):
    failures = []
    tap = browser.command("Page.addScriptToEvaluateOnNewDocument",
                          {"source": AUDIO_TAP})["identifier"]
    start_live(browser, url, "intro")
    browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 20", 60)
    # The tune is playing from the first second at about -25 dBFS.
    try:
        browser.wait_for("window.testLevel() > 0.02", 30)
    except TimeoutError:
        failures.append("live: the audio worklet plays nothing (level %.4f)" %
                        browser.evaluate("window.testLevel()"))
    audio = "document.getElementById('stage').dataset.audio"
    if browser.evaluate(audio) != "running":
        failures.append("hidden tab: the sound is %r before hiding" % browser.evaluate(audio))
    browser.hide()
    browser.wait_for("document.getElementById('stage').dataset.paused === '1'", 30)
    before = frames(browser)
    browser.wait_for(audio + " === 'suspended'", 30)
    time.sleep(1.5)
    after = frames(browser)
    # The frame under way when the tab went away may still finish.
    if after - before > 1:
        failures.append("hidden tab: the machine ran on for %d frames" % (after - before))
    browser.show()
    browser.wait_for("document.getElementById('stage').dataset.paused === '0'", 30)
    browser.wait_for("+document.getElementById('stage').dataset.frames > %d" % (after + 35), 30)
    browser.wait_for(audio + " === 'running'", 30)
    try:
        browser.wait_for("window.testLevel() > 0.02", 30)
    except TimeoutError:
        failures.append("hidden tab: no sound after the tab was shown again")
    stop_live(browser)
    browser.command("Page.removeScriptToEvaluateOnNewDocument", {"identifier": tap})
    return failures


# A browser without WebAssembly, or without the promise integration the run sleeps through, gets
# a message and no Start; one without Web Audio runs silent, with the picture, and says so.
def missing_features(browser, url):
    failures = []
    for missing, said in (("window.WebAssembly", "cannot run WebAssembly"),
                          ("WebAssembly.Suspending", "promise integration"),
                          ("WebAssembly.promising", "promise integration")):
        script = browser.command("Page.addScriptToEvaluateOnNewDocument",
                                 {"source": "delete %s;" % missing})["identifier"]
        browser.navigate(url + "index.html")
        browser.wait_for("document.readyState === 'complete'", 30)
        time.sleep(0.5)  # time for a module that did start to enable Start
        message = browser.evaluate("document.getElementById('message').textContent")
        offered = not browser.evaluate("document.getElementById('start').disabled")
        if said not in message or offered:
            failures.append("no %s: the page says %r%s" %
                            (missing, message, " and offers Start" if offered else ""))
        browser.command("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})

    script = browser.command("Page.addScriptToEvaluateOnNewDocument",
                             {"source": "delete window.AudioContext; "
                                        "delete window.AudioWorkletNode;"})["identifier"]
    start_live(browser, url, "intro")
    browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 10", 60)
    status = browser.evaluate("document.getElementById('status').textContent")
    if "silent" not in status:
        failures.append("no Web Audio: the status line says %r" % status)
    browser.wait_for("document.getElementById('stage').dataset.mode === '320x200'", 30)
    stop_live(browser)
    browser.command("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})
    return failures


# The data file beside the program: missing or cut short, the page says what is wrong and offers
# no Start; sent already inflated (a server that decodes its gzip files on the way), it is taken
# as it is.
def data_file(web, work):
    failures = []
    with open(os.path.join(web, "vortane-data.gz"), "rb") as f:
        inflated = gzip.decompress(f.read())
    module = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "intro",
                          "music", "VORTANE.MOD")
    without_module = inflated[:len(inflated) - os.path.getsize(module)]
    cases = [("missing", None, False),
             ("cut short", gzip.compress(inflated[:len(inflated) // 2]), False),
             ("without the module", gzip.compress(without_module), False),
             ("inflated by the server", inflated, True)]
    browser = Browser()  # its own: these folders are not the one the main browser keeps to
    try:
        for name, data, usable in cases:
            folder = os.path.join(work, "data-" + name.replace(" ", "-"))
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for entry in os.listdir(web):
                if entry != "vortane-data.gz" and os.path.isfile(os.path.join(web, entry)):
                    os.symlink(os.path.join(os.path.abspath(web), entry),
                               os.path.join(folder, entry))
            if data is not None:
                with open(os.path.join(folder, "vortane-data.gz"), "wb") as f:
                    f.write(data)
            server = StaticServer(folder)
            try:
                browser.navigate(server.url + "index.html")
                browser.wait_for("document.getElementById('message').textContent || "
                                 "!document.getElementById('start').disabled", 60)
                message = browser.evaluate("document.getElementById('message').textContent")
                ready = not browser.evaluate("document.getElementById('start').disabled")
            finally:
                server.close()
            if usable and (message or not ready):
                failures.append("data file %s: not taken; the page says %r" % (name, message))
            if not usable and (ready or "vortane-data.gz" not in message):
                failures.append("data file %s: Start %s, the page says %r" %
                                (name, "offered" if ready else "withheld", message))
    finally:
        browser.close()
    return failures


# The page's picture settings against capture's window pictures of the same size: the reader's
# screen, which stands still after its first frames, in the stage of three browser windows. Whole
# blocks (integer, square pixels) are exact; where the browser smooths (sharp) or samples
# (nearest) by its own arithmetic, within one level on average.
PICTURE_WINDOWS = [(1024, 768), (1280, 720), (800, 600)]
PICTURE_SETTINGS = [("sharp", False, False), ("nearest", False, False), ("integer", False, True),
                    ("sharp", True, True)]


def picture_settings(url, capture, work):
    failures = []
    capture = os.path.abspath(capture)
    out = os.path.abspath(os.path.join(work, "pictures"))
    os.makedirs(out, exist_ok=True)
    for window in PICTURE_WINDOWS:
        browser = Browser(window=window)
        try:
            start_live(browser, url, "reader")
            browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 40", 60)
            for scaling, square, exact in PICTURE_SETTINGS:
                name = "%dx%d-%s%s" % (window[0], window[1], scaling, "-square" if square else "")
                browser.evaluate("document.getElementById('scaling').value = %r;"
                                 "document.getElementById('square').checked = %s;"
                                 "document.getElementById('square').dispatchEvent("
                                 "new Event('change'))" % (scaling, "true" if square else "false"))
                x, y, w, h = browser.evaluate(
                    "(() => { const r = document.getElementById('stage').getBoundingClientRect();"
                    " return [r.x, r.y, r.width, r.height]; })()")
                shot = base64.b64decode(browser.command("Page.captureScreenshot", {
                    "format": "png",
                    "clip": {"x": x, "y": y, "width": w, "height": h, "scale": 1}})["data"])
                with open(os.path.join(out, name + "-page.png"), "wb") as f:
                    f.write(shot)
                env = dict(os.environ, VORTANE_SCALING=scaling,
                           VORTANE_ASPECT="square" if square else "4:3")
                subprocess.run([capture, "--quiet", "--out", out, "--png", "10", "--png-window",
                                "%dx%d" % (w, h), "--max-frames", "10", "reader"], env=env,
                               cwd=os.path.dirname(capture), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                expected_png = os.path.join(out, name + "-capture.png")
                os.replace(os.path.join(out, "frame-000010.png"), expected_png)
                pw, ph, got = read_png_rgb(shot)
                with open(expected_png, "rb") as f:
                    cw, ch, expected = read_png_rgb(f.read())
                if (pw, ph) != (cw, ch):
                    failures.append("%s: the page's picture is %dx%d, capture's %dx%d" %
                                    (name, pw, ph, cw, ch))
                    continue
                mean = sum(abs(a - b) for a, b in zip(got, expected)) / len(expected)
                if (exact and mean != 0) or mean >= 1.0:
                    failures.append("%s: the page's picture differs from capture's by %.3f "
                                    "levels on average" % (name, mean))
            stop_live(browser)
        finally:
            browser.close()
    return failures


# The test mode at several window sizes, wide, tall and small: the control bar, the picture and
# the frame log each in a box of its own, none over another.
LAYOUT = """(() => {
  const box = (id) => document.getElementById(id).getBoundingClientRect();
  const bar = box('bar'), stage = box('stage'), screen = box('screen'), log = box('log');
  const within = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 &&
                           a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  const problems = [];
  if (!within(screen, stage)) problems.push('the picture leaves its stage');
  if (stage.top < bar.bottom - 0.5) problems.push('the stage is under the control bar');
  if (log.top < stage.bottom - 0.5) problems.push('the log is under the stage');
  if (log.height < 20 || stage.height < 20) problems.push('no room for the stage or the log');
  return problems.join(', ');
})()"""


def test_layout(url):
    failures = []
    for window in ((1024, 768), (1600, 400), (420, 900), (320, 240)):
        browser = Browser(window=window)
        try:
            browser.navigate(url + "index.html?test=reader&args=-bliep&keys=10:Esc")
            browser.wait_for("document.getElementById('log').dataset.done", 60)
            problems = browser.evaluate(LAYOUT)
            if problems:
                failures.append("test mode in a %dx%d window: %s" % (window + (problems,)))
        finally:
            browser.close()
    return failures


# A Start pressed by a script, with no user's gesture: the browser holds the sound back, the run
# goes on silent within a second or two and says so, and the next click on the page starts the
# sound. Chromium keeps its gesture rule here (no autoplay switch).
def held_sound(url):
    failures = []
    browser = Browser(autoplay=False)
    try:
        browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": AUDIO_TAP})
        start_live(browser, url, "intro")
        status = "document.getElementById('status').textContent"
        try:
            browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 10", 10)
        except TimeoutError:
            failures.append("held sound: no frames ran; the status line says %r" %
                            browser.evaluate(status))
            return failures
        said = browser.evaluate(status)
        if "silent" not in said or "click" not in said:
            failures.append("held sound: the status line says %r" % said)
        # A click on the page's bar (one on the picture would pause the run).
        click(browser, "status")
        try:
            browser.wait_for("document.getElementById('stage').dataset.audio === 'running'", 10)
            browser.wait_for("window.testLevel() > 0.02", 30)
        except TimeoutError:
            failures.append("held sound: no sound after a click (%s, level %.4f)" %
                            (browser.evaluate("document.getElementById('stage').dataset.audio"),
                             browser.evaluate("window.testLevel()")))
        said = browser.evaluate(status)
        if said != "Running intro":
            failures.append("held sound: after the click the status line says %r" % said)
        stop_live(browser)
    finally:
        browser.close()
    return failures


# The test mode refuses what capture's command line would: an unknown program, a bad key script.
def refused_runs(browser, url):
    failures = []
    for query, expected in (("test=dos", "unknown program"),
                            ("test=reader&keys=10:Nope", "bad key script")):
        browser.navigate(url + "index.html?" + query)
        browser.wait_for("(() => { const l = document.getElementById('log');"
                         " return l && l.dataset.done; })()", 60)
        error = browser.evaluate("document.getElementById('log').dataset.error || ''")
        message = browser.evaluate("document.getElementById('message').textContent")
        if expected not in error or expected not in message:
            failures.append("?%s: error %r, message %r" % (query, error, message))
    return failures


# The test mode's runs under Firefox's engine, against capture's, as under Chromium.
def firefox_runs(args, server, work):
    from firefox import Firefox
    failures = []
    browser = Firefox()
    try:
        for name, program, words, keys, sound in CASES:
            expected = capture_run(args.capture, work, name, program, words, keys, sound)
            got = page_run(browser, server.url, program, words, keys, sound)
            found = compare(name, expected, got)
            failures += found
            print("firefox %s: %d frames, exit code %d: %s" %
                  (name, len(got[0]), got[1], "differs" if found else "same as capture"))
        failures += refused_runs(browser, server.url)
    finally:
        browser.close()
        server.close()
    return report(failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--work")
    parser.add_argument("--browser", choices=("chromium", "firefox"), default="chromium",
                        help="firefox: only the test mode's runs, under headless Firefox")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.web, "vortane.wasm.gz")):
        print("no web build in %s: run make web first" % args.web)
        return 1
    work = args.work or tempfile.mkdtemp(prefix="vortane-web-test-")
    os.makedirs(work, exist_ok=True)
    server = StaticServer(args.web)
    if args.browser == "firefox":
        return firefox_runs(args, server, work)
    browser = Browser()
    failures = []
    try:
        for name, program, words, keys, sound in CASES:
            expected = capture_run(args.capture, work, name, program, words, keys, sound)
            got = page_run(browser, server.url, program, words, keys, sound)
            with open(os.path.join(work, name + ".page.log"), "w") as f:
                f.write("\n".join(got[0]) + "\n")
            found = compare(name, expected, got)
            failures += found
            print("%s: %d frames, exit code %d: %s" %
                  (name, len(got[0]), got[1], "differs" if found else "same as capture"))
        failures += run_yields(browser, server.url)
        failures += every_frame(browser, server.url, work)
        failures += page_draws(browser, server.url, args.capture, work)
        failures += page_mouse(browser, server.url)
        failures += live_run(browser, server.url)
        failures += seeks(browser, server.url, args.capture, work)
        failures += full_screen(browser, server.url)
        failures += hidden_tab(browser, server.url)
        failures += missing_features(browser, server.url)
        failures += data_file(args.web, work)
        failures += refused_runs(browser, server.url)
        failures += held_sound(server.url)
        failures += test_layout(server.url)
        failures += picture_settings(server.url, args.capture, work)
        # Nothing but the served folder: no fonts, scripts or data from the network.
        for requested in browser.requested:
            if not requested.startswith((server.url, "about:", "data:", "blob:")):
                failures.append("the page fetched %s" % requested)
        if not any(r.endswith("vortane.wasm.gz") for r in browser.requested):
            failures.append("no request for vortane.wasm.gz was seen")
    finally:
        browser.close()
        server.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
