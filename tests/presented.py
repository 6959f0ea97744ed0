#!/usr/bin/env python3
"""Which frames the live window actually presents, counted from the pictures handed to it.

The intro runs in a window under Xvfb with VORTANE_VSYNC=on (presents at the display's 60 Hz,
timed by the window's own thread) and two logs of the same run: VORTANE_PRESENT_LOG, a CRC-32 of
every picture the window presented with its time, and VORTANE_FRAMES_LOG, the session's frame log
(every frame the machine finished, with the same CRC). Each present is placed on the frame log, so
what the window showed is known by frame number, whatever its own statistics say.

Over a stretch of at least 600 display refreshes (after the start-up's first seconds) it counts
the distinct frames shown, the frames left out (at 60 Hz one in seven is, by design), the gaps
(a frame left out between two presents), two or more left out in a row, and the frames lost: a
step between two presents larger than the time between them explains. One line of counts per
run, as a Python dict; with --before, the same for another build of the intro, the two taking
turns, and a table of both at the end.

usage: presented.py --intro BUILD/intro [--before OTHER/intro] [--runs N] [--seconds S]
                    [--skip S] [--refreshes N] [--vsync on|auto|off] [--rate HZ] [--check]

--check exits 1 when a run lost a frame or left out two in a row: the window's test.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web"))
# The frame of each present, as the page's count places each painted picture: the first frame at
# or after the one before it with that CRC (None for a picture that is no frame, the overlay's).
from painted import place  # noqa: E402

MACHINE_HZ = 70.086  # the VGA's frames a second in mode 13h


def read_frame_log(path):
    """The CRCs of a frame log, frame 1 first (None where the log has no line for a frame)."""
    crcs = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            number = int(parts[0])
            while len(crcs) < number:
                crcs.append(None)
            crcs[number - 1] = int(parts[2], 16)
    return crcs


def read_present_log(path):
    """[(seconds since the first present, crc)] of a present log."""
    presents = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3:
                presents.append((int(parts[0]) / 1e9, int(parts[2], 16)))
    return presents


def count(presents, crcs, skip, refreshes, rate):
    """The counts of the presents from `skip` seconds on, over `refreshes` display refreshes."""
    frames = place(presents, crcs, 1)
    end = skip + (refreshes + 0.5) / rate
    span = [(t, n) for (t, _), n in zip(presents, frames) if skip <= t < end]
    known = [(t, n) for t, n in span if n is not None]
    if len(known) < 2:
        return {"refreshes": 0, "presents": len(span), "unknown": len(span) - len(known)}
    jumps = [b - a for (_, a), (_, b) in zip(known, known[1:])]
    # The refreshes between two presents: their times snapped to the display's grid (a present
    # comes back a little early or late, as the renderer took its time), at least one.
    steps = [max(1, round((tb - ta) * rate)) for (ta, _), (tb, _) in zip(known, known[1:])]
    # A refresh shows the newest frame finished by its time: over k refreshes the frames move on
    # by k * 70.086 / rate, a frame more or less. More is a frame lost; a refresh the window let
    # go by (a loaded machine) leaves a longer gap, and so a larger step, which is no loss.
    lost = sum(1 for j, k in zip(jumps, steps) if j > int(k * MACHINE_HZ / rate) + 1)
    first, last = known[0][1], known[-1][1]
    shown = len(set(n for _, n in known))
    return {
        "refreshes": round((known[-1][0] - known[0][0]) * rate) + 1,
        "presents": len(span),
        "frames": last - first + 1,
        "shown": shown,
        "left_out": last - first + 1 - shown,
        "gaps": sum(1 for j in jumps if j > 1),
        "two_in_a_row": sum(1 for j in jumps if j > 2),
        "largest_step": max(jumps),
        "repeats": sum(1 for j in jumps if j == 0),  # the same frame presented again
        "held": sum(k - 1 for k in steps),  # refreshes that got no present
        "lost": lost,
        "unknown": len(span) - len(known),
    }


def acceptable(c, refreshes):
    """Whether a run's window showed its frames as a display should: every refresh's frame the
    newest due (none lost, never two left out in a row), no more presents than the display has
    refreshes (a window presenting faster than that follows some other clock), and every present
    a frame of the run."""
    return (c["refreshes"] >= refreshes and c["lost"] == 0 and c["two_in_a_row"] == 0 and
            c["presents"] <= c["refreshes"] + refreshes // 200 and c["unknown"] == 0)


def run(intro, work, seconds, display, vsync="on"):
    """Runs `intro` under Xvfb for `seconds`: its present log, frame log and statistics line."""
    presents = os.path.join(work, "presents.log")
    frames = os.path.join(work, "frames.log")
    for path in (presents, frames):
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ, SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"),
               VORTANE_VSYNC=vsync, VORTANE_STATS="1", VORTANE_QUIT_AFTER=str(seconds),
               VORTANE_PRESENT_LOG=presents, VORTANE_FRAMES_LOG=frames)
    # A sanitizer build's leak check would end the run with an error for the allocations the
    # window's system libraries (D-Bus, the GL driver) keep until the process ends.
    env["ASAN_OPTIONS"] = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
    result = subprocess.run(
        ["xvfb-run", "-a", "-n", str(display), "-s", "-screen 0 1024x768x24",
         os.path.abspath(intro)],
        cwd=os.path.dirname(os.path.abspath(intro)), env=env, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True, timeout=seconds + 60)
    if result.returncode != 0 or not os.path.exists(presents) or not os.path.exists(frames):
        raise RuntimeError("%s ended with %d and no logs: %s" %
                           (intro, result.returncode, result.stderr.strip()))
    stats = [l for l in result.stderr.splitlines() if "frames emulated" in l]
    return read_present_log(presents), read_frame_log(frames), stats[-1] if stats else ""


def table(rows):
    keys = ["refreshes", "presents", "frames", "shown", "left_out", "gaps", "two_in_a_row",
            "largest_step", "repeats", "held", "lost", "unknown"]
    print("| build | " + " | ".join(keys) + " |")
    print("|---|" + "---|" * len(keys))
    for name, counts in rows:
        cells = []
        for k in keys:
            values = [c.get(k, 0) for c in counts]
            cells.append("%g" % statistics.median(values) +
                         ("" if min(values) == max(values) else
                          " (%g-%g)" % (min(values), max(values))))
        print("| %s | %s |" % (name, " | ".join(cells)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--intro", required=True)
    parser.add_argument("--before", help="another build of the intro, measured in turn")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=19)
    parser.add_argument("--skip", type=float, default=7.5,
                        help="seconds left out: the title cards, whose frames repeat one picture")
    parser.add_argument("--refreshes", type=int, default=600)
    parser.add_argument("--vsync", choices=("on", "auto", "off"), default="on",
                        help="auto and off present each frame as it comes: count with --rate 70.086")
    parser.add_argument("--rate", type=float, default=60, help="the display's refresh rate")
    parser.add_argument("--display", type=int, default=180, help="the first X display tried")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if not shutil.which("xvfb-run"):
        # As the other tests do: where every test must run (make test), a missing tool fails.
        if os.environ.get("VORTANE_REQUIRE_ALL") == "1":
            print("no xvfb-run (package xvfb), and VORTANE_REQUIRE_ALL says this run needs it")
            return 1
        print("no xvfb-run (package xvfb): skipped")
        return 77
    builds = [("after", args.intro)] + ([("before", args.before)] if args.before else [])
    results = {name: [] for name, _ in builds}
    work = tempfile.mkdtemp(prefix="vortane-presented-")
    failed = False
    try:
        for i in range(args.runs):
            for name, intro in builds:
                try:
                    presents, crcs, stats = run(intro, work, args.seconds, args.display, args.vsync)
                except RuntimeError as e:
                    # Another X server taking the display number between xvfb-run's look and
                    # its start: once more, on another number.
                    print("again:", e, flush=True)
                    presents, crcs, stats = run(intro, work, args.seconds, args.display + 7,
                                                args.vsync)
                c = count(presents, crcs, args.skip, args.refreshes, args.rate)
                results[name].append(c)
                print(name, c, "|", stats, flush=True)
                if args.check and not acceptable(c, args.refreshes):
                    print("%s: frames lost, left out in a row or presented too often" % intro)
                    failed = True
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.runs > 1 or args.before:
        table([(name, results[name]) for name, _ in builds])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
