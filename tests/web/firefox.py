"""Headless Firefox driven over Marionette, with the same navigate / evaluate / wait_for calls as
browser.Browser, so the page's test mode can run under the other browsers' engine too.

Marionette is Firefox's own remote protocol on a TCP port: each message is its length in decimal,
a colon and a JSON array; a command is [0, id, name, parameters] and its reply [1, id, error,
result]. That needs no WebDriver server and no library beyond the standard one.
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


def firefox_binary():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Firefox:
    def __init__(self, window=(1024, 768), start_timeout=60, headless=True):
        binary = firefox_binary()
        if not binary:
            raise RuntimeError("firefox is not installed (on Debian: apt-get install firefox-esr)")
        self.profile = tempfile.mkdtemp(prefix="vortane-firefox-")
        port = _free_port()
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            f.write('user_pref("marionette.port", %d);\n' % port)
            # No first-run pages, updates or telemetry: nothing but the served folder is fetched.
            for pref in ("browser.shell.checkDefaultBrowser", "app.update.enabled",
                         "datareporting.policy.dataSubmissionEnabled",
                         "toolkit.telemetry.enabled", "browser.startup.homepage_override.mstone"):
                value = '"ignore"' if pref.endswith("mstone") else "false"
                f.write('user_pref("%s", %s);\n' % (pref, value))
            f.write('user_pref("media.autoplay.default", 0);\n')
        env = dict(os.environ)
        if headless:
            env["MOZ_HEADLESS"] = "1"
        self.process = subprocess.Popen(
            [binary] + (["--headless"] if headless else []) + ["--marionette", "--no-remote", "--profile", self.profile,
             "--width", str(window[0]), "--height", str(window[1]), "about:blank"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + start_timeout
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise RuntimeError("firefox did not open its Marionette port")
                time.sleep(0.2)
        self.socket.settimeout(None)
        self._buffer = b""
        self._next_id = 0
        self._receive()  # the greeting: {"applicationType": "gecko", "marionetteProtocol": 3}
        self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {}}})

    def _receive(self):
        while b":" not in self._buffer:
            self._read()
        length, _, rest = self._buffer.partition(b":")
        length = int(length)
        self._buffer = rest
        while len(self._buffer) < length:
            self._read()
        message, self._buffer = self._buffer[:length], self._buffer[length:]
        return json.loads(message)

    def _read(self):
        chunk = self.socket.recv(1 << 20)
        if not chunk:
            raise RuntimeError("firefox closed its Marionette connection")
        self._buffer += chunk

    def command(self, name, params=None):
        self._next_id += 1
        data = json.dumps([0, self._next_id, name, params or {}]).encode()
        self.socket.sendall(str(len(data)).encode() + b":" + data)
        while True:
            reply = self._receive()
            if reply[0] == 1 and reply[1] == self._next_id:
                if reply[2]:
                    raise RuntimeError("%s: %s" % (name, reply[2]))
                return reply[3]

    def navigate(self, url, timeout=60):
        self.command("WebDriver:Navigate", {"url": url})

    def evaluate(self, expression, await_promise=False):
        result = self.command("WebDriver:ExecuteScript",
                              {"script": "return (%s);" % expression, "args": []})
        return result.get("value") if isinstance(result, dict) else result

    def wait_for(self, expression, timeout, poll=0.25):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError("timed out waiting for: " + expression)
            time.sleep(poll)

    def close(self):
        try:
            self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except Exception:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if getattr(self, "socket", None):
            self.socket.close()
        shutil.rmtree(self.profile, ignore_errors=True)
