#!/usr/bin/env python3
"""The page on a phone and with a gamepad, in headless Chromium: the on-screen keys of the reader
and the game, the game steered by dragging a finger and ended by its on-screen Esc, the same game
driven by a scripted gamepad, and the system's media controls (Media Session).

Every picture the page paints during a steered game is placed on capture's frame log of the keys
the page recorded (capture --keys): the touch and the pad reach the PC as keys, so the replay is
the same game to the frame.

usage: test_web_touch.py --capture BUILD/capture --web BUILD-WEB --work DIR
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, StaticServer, report  # noqa: E402
from painted import PROBE, place, read_log  # noqa: E402

PHONE = (412, 915)
# The session's keys as the page's "keys" button hands them over: the Blob it downloads.
KEEP_BLOB = """
(() => {
  const make = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (blob) => { window.lastBlob = blob; return make(blob); };
})()
"""
# A gamepad the test moves: window.pad's buttons and axes, as navigator.getGamepads reports them.
FAKE_PAD = """
(() => {
  window.pad = {id: 'test pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
  navigator.getGamepads = () => [window.pad];
})()
"""
# Every handler the page gives the system's media controls, so the test can press them.
KEEP_MEDIA_HANDLERS = """
(() => {
  window.mediaHandlers = {};
  const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
  navigator.mediaSession.setActionHandler = (action, handler) => {
    window.mediaHandlers[action] = handler;
    set(action, handler);
  };
})()
"""
STATE = "document.getElementById('controls').dataset"


def phone(browser):
    browser.command("Emulation.setDeviceMetricsOverride",
                    {"width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1,
                     "mobile": True})
    browser.command("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})


def touch(browser, kind, x, y):
    points = [] if kind == "touchEnd" else [{"x": x, "y": y, "id": 1}]
    browser.command("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})


def drag(browser, x, y, dx):
    touch(browser, "touchStart", x, y)
    for step in range(1, 9):
        touch(browser, "touchMove", x + dx * step / 8, y)
        time.sleep(0.02)
    touch(browser, "touchEnd", x + dx, y)


def centre(browser, selector):
    return browser.evaluate("(() => { const r = document.querySelector(%r)"
                            ".getBoundingClientRect(); return [r.x + r.width / 2,"
                            " r.y + r.height / 2]; })()" % selector)


def start(browser, url, program):
    browser.navigate(url + "index.html")
    browser.wait_for("!document.getElementById('start').disabled", 60)
    browser.evaluate("document.getElementById('program').value = %r;"
                     "document.getElementById('start').click()" % program)
    browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 20", 60)


def ended(browser):
    browser.wait_for("document.getElementById('start').textContent === 'Run again'", 60)


def recording(browser):
    browser.evaluate("document.getElementById('c-keys').click()")
    return browser.evaluate("window.lastBlob.text()", await_promise=True)


# A game ended (its Esc given): the pictures painted while probing, and the session's keys.
def game_over(browser):
    ended(browser)
    browser.evaluate("window.probing = false")
    return browser.evaluate("window.painted"), recording(browser)


# The painted pictures of a game on capture's frame log of the keys recorded: every one found, in
# order. The game was steered both ways and ended by Esc. A key lost, doubled or taken at another frame gives the ball and the bat other places.
def replayed(capture, work, name, keys, painted):
    if "Left" not in keys or "Right" not in keys or "Esc" not in keys:
        return ["%s: the keys lack Left, Right or Esc: %r" % (name, keys)]
    script = os.path.join(work, name + ".keys")
    with open(script, "w") as f:
        f.write(keys)
    log = os.path.join(work, name + ".capture.log")
    subprocess.run([os.path.abspath(capture), "--quiet", "--clean-env", "--env",
                    "ULTRASND=220,1,1,5,5", "--frames-log", log, "--keys", "@" + script,
                    "reader", "-poing"], cwd=os.path.dirname(os.path.abspath(capture)),
                   check=True, stdout=subprocess.DEVNULL)
    frames = place(painted, read_log(log), 1)
    missing = sum(1 for f in frames if f is None)
    if not painted or missing:
        return ["%s: %d of %d painted pictures are not in capture --keys's run of the keys %r" %
                (name, missing, len(painted), keys)]
    print("%s: %d pictures painted, all in capture's replay of %d keys" %
          (name, len(painted), len(keys.splitlines())))
    return []


def touch_game(url, capture, work):
    failures = []
    browser = Browser(window=PHONE)
    try:
        for script in (PROBE, KEEP_BLOB):
            browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        phone(browser)
        start(browser, url, "reader")
        drag(browser, *centre(browser, "#screen"), 0)  # a finger on the picture: the keys show
        browser.wait_for("!document.getElementById('touch-keys').hidden", 10)
        labels = browser.evaluate("[...document.querySelectorAll('#touch-keys button')]"
                                  ".map((b) => b.textContent).join(' ')")
        if labels != "\u2191 \u2193 G B N Esc":
            failures.append("the reader's on-screen keys are %r" % labels)
        browser.screenshot(os.path.join(work, "phone-reader.png"))
        # A tap with the bar hidden only brings it up; the next tap pauses, a third plays on.
        browser.wait_for("document.getElementById('controls').hidden", 10)
        x, y = centre(browser, "#screen")
        taps = []
        for _ in range(3):
            touch(browser, "touchStart", x, y)
            touch(browser, "touchEnd", x, y)
            time.sleep(0.4)
            taps.append((browser.evaluate("!document.getElementById('controls').hidden"),
                         browser.evaluate(STATE + ".paused")))
        if taps != [(True, "0"), (True, "1"), (True, "0")]:
            failures.append("taps on the picture (bar shown, paused): %r" % taps)
        x, y = centre(browser, "#touch-keys button[data-code=Escape]")
        touch(browser, "touchStart", x, y)
        touch(browser, "touchEnd", x, y)
        ended(browser)

        start(browser, url, "reader -poing")
        browser.evaluate("(window.painted = [], window.probing = true)")
        x, y = centre(browser, "#screen")
        drag(browser, x, y, 0)
        browser.wait_for("!document.getElementById('touch-keys').hidden", 10)
        browser.screenshot(os.path.join(work, "phone-game.png"))
        for dx, hold in ((-60, 1.2), (80, 1.5), (-60, 0.8)):
            drag(browser, x, y, dx)
            time.sleep(hold)
        x, y = centre(browser, "#touch-keys button[data-code=Escape]")
        touch(browser, "touchStart", x, y)
        touch(browser, "touchEnd", x, y)
        painted, keys = game_over(browser)
    finally:
        browser.close()
    return failures + replayed(capture, work, "touch-game", keys, painted)


def pad_game(url, capture, work):
    browser = Browser()
    try:
        for script in (PROBE, KEEP_BLOB, FAKE_PAD):
            browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        start(browser, url, "reader -poing")
        browser.evaluate("(window.painted = [], window.probing = true)")
        for button, hold in ((14, 0.3), (None, 1.0), (15, 0.3), (None, 1.2), (1, 0.2)):
            if button is not None:
                browser.evaluate("window.pad.buttons[%d].pressed = true" % button)
            time.sleep(hold)
            if button is not None:
                browser.evaluate("window.pad.buttons[%d].pressed = false" % button)
        # The stick too: pushed right and back to the middle, then B (Esc) above ended the game.
        painted, keys = game_over(browser)
    finally:
        browser.close()
    return replayed(capture, work, "pad-game", keys, painted)


# The media controls: the run's name and art, playing or paused as the viewer is, and their
# play, pause, next chapter and seek handlers acting on the viewer.
def media_session(url):
    failures = []
    browser = Browser()
    try:
        browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": KEEP_MEDIA_HANDLERS})
        start(browser, url, "intro")
        metadata = browser.evaluate("(() => { const m = navigator.mediaSession.metadata;"
                                    " return m && [m.title, m.artwork.length]; })()")
        if metadata != ["Vortane", 2]:
            failures.append("media session metadata: %r" % metadata)
        browser.wait_for("navigator.mediaSession.playbackState === 'playing'", 10)
        browser.evaluate("window.mediaHandlers.pause()")
        browser.wait_for("navigator.mediaSession.playbackState === 'paused' && %s.paused === '1'"
                         % STATE, 10)
        browser.evaluate("window.mediaHandlers.nexttrack()")
        browser.wait_for("+%s.frame >= 60" % STATE, 30)  # the title cards begin at frame 60
        before = int(browser.evaluate(STATE + ".frame"))
        browser.evaluate("window.mediaHandlers.seekto({seekTime: 30})")
        browser.wait_for("Math.abs(+%s.frame - 2103) <= 2" % STATE, 30)
        browser.evaluate("window.mediaHandlers.play()")
        browser.wait_for("navigator.mediaSession.playbackState === 'playing' && %s.paused === '0'"
                         % STATE, 10)
        print("media session: %r, paused, next chapter to frame %d, to 30 s, playing again" %
              (metadata, before))
    except TimeoutError as e:
        failures.append("media session: %s" % e)
    finally:
        browser.close()
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="vortane-web-touch-"))
    os.makedirs(work, exist_ok=True)
    server = StaticServer(args.web)
    try:
        failures = (touch_game(server.url, args.capture, work) +
                    pad_game(server.url, args.capture, work) + media_session(server.url))
    finally:
        server.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
