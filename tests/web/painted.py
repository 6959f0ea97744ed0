#!/usr/bin/env python3
"""Which frames the live page actually paints, counted from the pictures put on its canvas.

A script set before the page's own hooks the 2D context's putImageData: each picture the page
hands its frame canvas gets a CRC-32 of its RGB bytes (as capture's frame log has it), and each
animation frame (a display refresh) is counted. The CRCs are then placed on capture's frame log
of the same run, so what was painted is known by frame number, whatever the page says of itself.

usage: painted.py --capture BUILD/capture --web BUILD-WEB [--browser chromium|firefox]
                  [--frame N] [--refreshes N] [--xvfb]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Counts refreshes and takes the CRC of every picture the page puts on a canvas; window.painted
# holds [refresh, crc, the refresh's time in ms], window.refreshes the animation frames seen.
PROBE = """
(() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  window.refreshes = 0;
  window.painted = [];
  window.probing = false;
  const raf = window.requestAnimationFrame.bind(window);
  window.refreshAt = 0;
  window.requestAnimationFrame = (f) => raf((t) => {
    if (window.probing) ++window.refreshes;
    window.refreshAt = t;
    f(t);
  });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (window.probing) {
      const d = image.data;
      let c = -1;
      for (let i = 0; i < d.length; i += 4) {
        c = table[(c ^ d[i]) & 255] ^ (c >>> 8);
        c = table[(c ^ d[i + 1]) & 255] ^ (c >>> 8);
        c = table[(c ^ d[i + 2]) & 255] ^ (c >>> 8);
      }
      window.painted.push([window.refreshes, ((c ^ -1) >>> 0), window.refreshAt]);
    }
    return put.call(this, image, ...rest);
  };
})()
"""


def frame_log(capture, work):
    log = os.path.join(work, "straight.log")
    subprocess.run([os.path.abspath(capture), "--quiet", "--clean-env", "--env",
                    "ULTRASND=220,1,1,5,5", "--frames-log", log, "intro"],
                   cwd=os.path.dirname(os.path.abspath(capture)), check=True,
                   stdout=subprocess.DEVNULL)
    return read_log(log)


def read_log(path):
    """The CRCs of a frame log, frame 1 first."""
    with open(path) as f:
        return [int(line.split()[2], 16) for line in f if line.strip()]


def place(painted, crcs, first):
    """The frame number of each painted picture: the first frame at or after the one before it
    (from `first`) with that CRC."""
    frames = []
    at = first
    for entry in painted:
        crc = entry[1]
        n = at
        while n <= len(crcs) and crcs[n - 1] != crc:
            n += 1
        if n > len(crcs):
            frames.append(None)
            continue
        frames.append(n)
        at = n
    return frames


def measure(browser, url, crcs, frame, refreshes):
    """Runs the live intro from `frame` and paints for `refreshes` display refreshes: returns a
    dict of the counts."""
    # A new document (a change of the address's hash alone would load none).
    browser.navigate("about:blank")
    browser.navigate(url + "index.html#frame=%d" % frame)
    browser.wait_for("!document.getElementById('start').disabled", 60)
    browser.evaluate("document.getElementById('start').click()")
    browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) > %d" %
                     (frame + 70), 60)
    browser.evaluate("(window.painted = [], window.refreshes = 0, window.probing = true)")
    browser.wait_for("window.refreshes >= %d" % refreshes, 60 + refreshes / 30)
    browser.evaluate("window.probing = false")
    painted = browser.evaluate("window.painted")
    counted = browser.evaluate("window.refreshes")
    browser.evaluate("document.getElementById('stop').click()")
    frames = place(painted, crcs, frame)
    known = [(f, p[2]) for f, p in zip(frames, painted) if f is not None]
    jumps = [b - a for (a, _), (b, _) in zip(known, known[1:])]
    # A refresh shows the newest frame finished by its time: between two refreshes t ms apart
    # the frames move on by t at 70.086 a second, a frame more or less. More is a frame lost; a
    # refresh the browser let go by (a loaded machine) leaves a longer gap, and so a larger step.
    lost = sum(1 for (a, ta), (b, tb) in zip(known, known[1:])
               if b - a > int((tb - ta) * 70.086 / 1000 + 1.0))
    return {
        "refreshes": counted,
        "painted": len(set(f for f, _ in known)),
        "lost": lost,
        "unknown": len(frames) - len(known),
        "two_in_a_row": sum(1 for j in jumps if j > 2),  # two or more frames left out at once
        "largest_jump": max(jumps) if jumps else 0,
        "emulated": (known[-1][0] - known[0][0] + 1) if known else 0,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--browser", choices=("chromium", "firefox"), default="chromium")
    parser.add_argument("--frame", type=int, default=1500)
    parser.add_argument("--refreshes", type=int, default=600)
    parser.add_argument("--headful", action="store_true",
                        help="chromium with a window (under Xvfb: run through xvfb-run)")
    args = parser.parse_args()
    from browser import Browser, StaticServer
    work = tempfile.mkdtemp(prefix="vortane-painted-")
    crcs = frame_log(args.capture, work)
    server = StaticServer(args.web)
    if args.browser == "firefox":
        from firefox import Firefox
        browser = Firefox(headless=not args.headful)
        browser.add_script = lambda source: None
    else:
        browser = Browser(headless=not args.headful)
        browser.command("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    try:
        if args.browser == "firefox":
            # Marionette has no script-on-new-document: the probe goes in before Start.
            browser.navigate(server.url + "index.html#frame=%d" % args.frame)
            browser.evaluate(PROBE.strip())
            browser.navigate = lambda url, timeout=60: None
        print(measure(browser, server.url, crcs, args.frame, args.refreshes))
    finally:
        browser.close()
        server.close()


if __name__ == "__main__":
    main()
