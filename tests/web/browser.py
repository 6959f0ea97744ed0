"""Headless Chromium driven over the DevTools protocol, and a static server for a build-web tree.

Chromium speaks the protocol on file descriptors 3 (commands in) and 4 (replies and events out)
when started with --remote-debugging-pipe: one JSON message per NUL-terminated chunk. That needs
no websocket library, and unlike --dump-dom it lets the caller wait for real computation.
"""

import fcntl
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class StaticServer:
    """Serves a folder on a free loopback port in a background thread."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.httpd.paths = []  # every path asked for, in order, whoever asked
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def paths(self):
        return list(self.httpd.paths)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}

    def log_message(self, *args):
        pass

    def log_request(self, code="-", size="-"):
        self.server.paths.append(self.path)


def chromium_binary():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def start_with_pipes(args, child_reads, child_writes, **popen_args):
    """Starts args with child_reads as its descriptor 3 and child_writes as its 4, whatever their
    numbers here; both stay open here for the caller to close."""
    def setup():
        # In the child, both ends first go above 4: placing one then cannot overwrite the other
        # (the write end may itself be 3), and each dup2 below changes its descriptor's number.
        # A dup2 onto the same number does nothing at all, and would leave os.pipe's close-on-exec
        # flag set: the pipe would close as Chromium starts.
        reads = fcntl.fcntl(child_reads, fcntl.F_DUPFD_CLOEXEC, 5)
        writes = fcntl.fcntl(child_writes, fcntl.F_DUPFD_CLOEXEC, 5)
        # The pipes are not inheritable (os.pipe), nor these copies; the duplicates on 3 and 4 are.
        os.dup2(reads, 3)
        os.dup2(writes, 4)
    return subprocess.Popen(args, preexec_fn=setup, close_fds=False, **popen_args)


class Browser:
    """One headless Chromium with one page attached; evaluate() runs script in the page."""

    def __init__(self, extra_args=(), window=(1024, 768), autoplay=True, headless=True):
        """autoplay=False keeps Chromium's rule that sound waits for a user's gesture;
        headless=False opens a window on the display (Xvfb's, for one)."""
        binary = chromium_binary()
        if not binary:
            raise RuntimeError("chromium is not installed (on Debian: apt-get install chromium)")
        self.profile = tempfile.mkdtemp(prefix="vortane-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        args = [binary] + (["--headless=new"] if headless else []) + [
                "--no-sandbox", "--remote-debugging-pipe",
                "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
                "--disable-gpu", "--mute-audio", "--window-size=%d,%d" % window]
        if autoplay:
            args.append("--autoplay-policy=no-user-gesture-required")
        args += [*extra_args, "about:blank"]
        self.process = start_with_pipes(args, to_browser_r, from_browser_w,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.session = None
        self._other = None
        self.requested = []  # every URL the page asked for
        try:
            self.target = self.command("Target.createTarget", {"url": "about:blank"})["targetId"]
            self.session = self.command("Target.attachToTarget",
                                        {"targetId": self.target, "flatten": True})["sessionId"]
            self.command("Page.enable")
            self.command("Runtime.enable")
            self.command("Network.enable")
        except BaseException:
            self.close()  # no browser left running, nor its profile
            raise

    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]

    def _receive(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its DevTools pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def command(self, method, params=None, session=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        self._send(message)
        while True:
            reply = self._receive()
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self._note(reply)

    def _note(self, event):
        if event.get("method") == "Network.requestWillBeSent":
            self.requested.append(event["params"]["request"]["url"])
        elif event.get("method") != "Runtime.consoleAPICalled":
            self.events.append(event)

    def evaluate(self, expression, await_promise=False):
        result = self.command("Runtime.evaluate", {"expression": expression,
                                                   "returnByValue": True,
                                                   "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def navigate(self, url, timeout=60):
        """Loads url and returns once its load event has fired (its scripts have run)."""
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        self.command("Page.navigate", {"url": url})
        deadline = time.monotonic() + timeout
        while not any(e.get("method") == "Page.loadEventFired" and
                      e.get("sessionId") == self.session for e in self.events):
            if time.monotonic() > deadline:
                raise TimeoutError("timed out loading " + url)
            self._note(self._receive())

    def wait_for(self, expression, timeout, poll=0.25):
        """Polls until the expression is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError("timed out waiting for: " + expression)
            time.sleep(poll)

    def hide(self):
        """Brings another tab to the front: the page becomes hidden, as in a background tab."""
        if not self._other:
            self._other = self.command("Target.createTarget", {"url": "about:blank"},
                                       session=False)["targetId"]
        self.command("Target.activateTarget", {"targetId": self._other}, session=False)

    def show(self):
        self.command("Target.activateTarget", {"targetId": self.target}, session=False)

    def screenshot(self, path):
        import base64
        data = self.command("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self._send({"id": 0, "method": "Browser.close"})
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def report(failures):
    """Prints each failure on a line of its own; the exit code for the test's run."""
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0
