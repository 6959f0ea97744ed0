#!/usr/bin/env python3
"""The page as an app, in headless Chromium: what it says when one of its files is missing, cut
short or something else, its icon, a reload with the server gone once the page was loaded, and
its bar and picture in small windows.

usage: test_web_app.py --web BUILD-WEB --work DIR
"""

import argparse
import gzip
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, StaticServer, report  # noqa: E402

MESSAGE = "document.getElementById('message').textContent"
READY = "!document.getElementById('start').disabled"
# Words that belong to the program's builder, not to the page's reader, and advice that is wrong
# for a page that is served.
NEVER_SAID = ("ASSERTIONS", "Aborted(", "magic word", "Serve this folder")


def folder_with(web, work, name, replaced):
    """A copy of the page (links to its files) with `replaced` file names given other bytes
    (None: the file is missing)."""
    folder = os.path.join(work, "app-" + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for entry in os.listdir(web):
        path = os.path.join(os.path.abspath(web), entry)
        if os.path.isfile(path) and entry not in replaced:
            os.symlink(path, os.path.join(folder, entry))
    for entry, data in replaced.items():
        if data is not None:
            with open(os.path.join(folder, entry), "wb") as f:
                f.write(data)
    return folder


# Each broken file: the page says in one line what is wrong with which file, offers no Start, and
# says nothing of emscripten's.
def load_failures(web, work):
    failures = []
    with open(os.path.join(web, "vortane.wasm.gz"), "rb") as f:
        wasm = f.read()
    html = b"<!DOCTYPE html><html><body>Not here</body></html>\n"
    wasm_name = "vortane.wasm.gz"
    cases = [("wasm-missing", {wasm_name: None}, wasm_name + ": HTTP 404"),
             ("wasm-cut", {wasm_name: wasm[:len(wasm) // 3]}, wasm_name + " is cut short"),
             ("wasm-inflated-cut", {wasm_name: gzip.decompress(wasm)[:len(wasm)]},
              wasm_name + " is cut short"),
             ("wasm-page", {wasm_name: html}, wasm_name + " is not the machine's program"),
             ("js-missing", {"vortane.js": None}, "vortane.js: HTTP 404"),
             ("data-missing", {"vortane-data.gz": None}, "vortane-data.gz: HTTP 404"),
             # A server that inflates .gz files on the way (Content-Encoding) hands over the
             # program itself: taken as it is.
             ("wasm-inflated-by-server", {wasm_name: gzip.decompress(wasm)}, None)]
    browser = Browser()
    try:
        for name, replaced, said in cases:
            server = StaticServer(folder_with(web, work, name, replaced))
            try:
                browser.navigate(server.url + "index.html")
                browser.wait_for("%s.includes(%r) || %s" %
                                 (MESSAGE, (said or "?").split(":")[0], READY), 60)
                time.sleep(0.3)  # a later message would take this one's place
                message = browser.evaluate(MESSAGE)
                ready = browser.evaluate(READY)
            finally:
                server.close()
            if said is None:
                if message or not ready:
                    failures.append("%s: not taken; the page says %r" % (name, message))
                else:
                    print("%s: taken as it is" % name)
                continue
            if said not in message or ready or any(w in message for w in NEVER_SAID):
                failures.append("%s: Start %s, the page says %r (wanted %r)" %
                                (name, "offered" if ready else "withheld", message, said))
            else:
                print("%s: %s" % (name, message))
    finally:
        browser.close()
    return failures


# The tab's icon is the page's own, not a /favicon.ico the folder does not have; the manifest
# names icons that are there.
def icons(web, server):
    failures = []
    browser = Browser()
    try:
        browser.navigate(server.url + "index.html")
        browser.wait_for(READY, 60)
        manifest = browser.evaluate(
            "fetch('manifest.webmanifest').then((r) => r.json())", await_promise=True)
        time.sleep(0.5)
        paths = server.paths
    finally:
        browser.close()
    if "/favicon.ico" in paths:
        failures.append("the page asked for /favicon.ico")
    if "/favicon.png" not in paths:
        failures.append("the page's icon favicon.png was not asked for: %s" % paths)
    for icon in manifest.get("icons", []):
        if not os.path.isfile(os.path.join(web, icon["src"])):
            failures.append("the manifest names %s, which the page's folder lacks" % icon["src"])
    if not any(icon.get("sizes") == "512x512" for icon in manifest.get("icons", [])):
        failures.append("the manifest has no 512x512 icon, which an app install needs")
    return failures


# Loaded once, the page runs the intro again with its server gone: its service worker answers
# from what it kept.
def offline(web):
    failures = []
    server = StaticServer(web)
    browser = Browser()
    try:
        browser.navigate(server.url + "index.html")
        browser.wait_for(READY, 60)
        browser.wait_for("navigator.serviceWorker.controller !== null", 30)
        # Everything the service worker keeps is in its cache before the server goes.
        kept = "caches.open('vortane').then((c) => c.keys()).then((k) => k.length)"
        deadline = time.monotonic() + 30
        while browser.evaluate(kept, await_promise=True) < 15:
            if time.monotonic() > deadline:
                raise TimeoutError("the service worker kept only %d files" %
                                   browser.evaluate(kept, await_promise=True))
            time.sleep(0.25)
        server.close()
        server = None
        browser.navigate(browser.evaluate("location.href"))
        browser.wait_for("%s || %s" % (READY, MESSAGE), 60)
        if not browser.evaluate(READY):
            failures.append("offline: no Start after the reload; the page says %r" %
                            browser.evaluate(MESSAGE))
            return failures
        browser.evaluate("document.getElementById('program').value = 'intro';"
                         "document.getElementById('start').click()")
        browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 30", 60)
        print("offline: the page reloaded with the server gone and ran the intro")
    except TimeoutError as e:
        failures.append("offline: %s" % e)
    finally:
        browser.close()
        if server:
            server.close()
    return failures


# Small windows: the bar stays one line, showing fewer controls, and the picture is the largest
# 4:3 box in the rest of the window.
SMALL_WINDOWS = [(300, 200), (480, 320), (412, 915)]
PICTURE = ("(() => { const c = document.getElementById('screen').getBoundingClientRect(),"
           " b = document.getElementById('bar').getBoundingClientRect();"
           " return [Math.round(b.height), Math.round(c.width), Math.round(c.height)]; })()")


def small_windows(url):
    failures = []
    browser = Browser()
    try:
        for width, height in SMALL_WINDOWS:
            browser.command("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": height, "deviceScaleFactor": 1,
                             "mobile": False})
            browser.navigate(url + "index.html")
            browser.wait_for(READY, 60)
            browser.evaluate("document.getElementById('program').value = 'intro';"
                             "document.getElementById('start').click()")
            browser.wait_for("+(document.getElementById('stage').dataset.frames || 0) >= 10", 60)
            bar, w, h = browser.evaluate(PICTURE)
            room_w, room_h = width, height - bar
            largest = min(room_w, room_h * 4 // 3)
            if bar > 40 or abs(w - largest) > 2 or abs(w * 3 - h * 4) > 4:
                failures.append("a %dx%d window: a bar %d px high, the picture %dx%d (the "
                                "largest 4:3 box is %d wide)" % (width, height, bar, w, h,
                                                                 largest))
            else:
                print("%dx%d window: the bar %d px, the picture %dx%d" % (width, height, bar, w,
                                                                          h))
            browser.evaluate("document.getElementById('stop').click()")
    finally:
        browser.close()
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.web, "vortane.wasm.gz")):
        print("no web build in %s: run make web first" % args.web)
        return 1
    work = args.work or tempfile.mkdtemp(prefix="vortane-web-app-")
    os.makedirs(work, exist_ok=True)
    server = StaticServer(args.web)
    try:
        failures = (icons(args.web, server) + load_failures(args.web, work) +
                    offline(args.web) + small_windows(server.url))
    finally:
        server.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
