#!/usr/bin/env python3
"""The DevTools pipes reach the browser as its descriptors 3 and 4 wherever they were opened here.

A child shell stands in for Chromium: it reads a line on 3 and answers on 4. The pipe ends are put
on chosen numbers first: on 3 and 4 already (the first pipe of a process with nothing else open
lands on 3), crossed, or above. Then a real headless Chromium is started from this process, where
descriptor 3 is free, so that its first pipe lands there.

usage: test_browser_pipes.py
"""

import fcntl
import os
import select
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, chromium_binary, start_with_pipes  # noqa: E402


def high_pipe():
    """A pipe whose two ends are on numbers above any a layout below asks for."""
    ends = []
    for fd in os.pipe():
        ends.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 20))
        os.close(fd)
    return ends


def move(fd, to):
    """fd onto number `to` (not inheritable, as os.pipe's are); the old number closed."""
    os.dup2(fd, to, inheritable=False)
    os.close(fd)
    return to


def read_all(fd, timeout):
    data = b""
    while True:
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            raise TimeoutError("no end of the child's output after %s s" % timeout)
        chunk = os.read(fd, 4096)
        if not chunk:
            return data
        data += chunk


class PipeLayouts(unittest.TestCase):
    # (the child's read end here, its write end here)
    LAYOUTS = [(3, 4), (3, 6), (4, 3), (5, 3), (4, 6), (7, 8)]

    def test_the_child_reads_3_and_writes_4_whatever_the_numbers_here(self):
        for reads_at, writes_at in self.LAYOUTS:
            with self.subTest(reads=reads_at, writes=writes_at):
                to_child_r, to_child_w = high_pipe()
                from_child_r, from_child_w = high_pipe()
                child_reads = move(to_child_r, reads_at)
                child_writes = move(from_child_w, writes_at)
                child = start_with_pipes(["sh", "-c", 'read line <&3 && echo "got $line" >&4'],
                                         child_reads, child_writes, stderr=subprocess.DEVNULL)
                os.close(child_reads)
                os.close(child_writes)
                try:
                    os.write(to_child_w, b"hello\n")
                    os.close(to_child_w)
                    self.assertEqual(read_all(from_child_r, 10), b"got hello\n")
                    self.assertEqual(child.wait(timeout=10), 0)
                finally:
                    os.close(from_child_r)
                    if child.poll() is None:
                        child.kill()
                        child.wait()


class FirstPipeOnThree(unittest.TestCase):
    def test_chromium_answers_when_its_command_pipe_opens_on_3(self):
        if not chromium_binary():
            message = "chromium is missing"
            if os.environ.get("VORTANE_REQUIRE_ALL", "0") not in ("", "0"):
                self.fail(message + ", and VORTANE_REQUIRE_ALL says this run has everything")
            self.skipTest(message)
        # Nothing of this process's own is on 3; a descriptor inherited there is let go.
        try:
            os.close(3)
        except OSError:
            pass
        browser = Browser()
        try:
            self.assertEqual(browser.evaluate("6 * 7"), 42)
        finally:
            browser.close()


if __name__ == "__main__":
    unittest.main()
