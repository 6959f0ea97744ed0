#!/usr/bin/python3
"""How fast a held step back and a held rewind go in the live intro, and how soon each stops after
its key is let go. Under Xvfb (which repeats a held key as X does, 25 times a second after 660 ms),
xdotool holds the keys down and lets them go while F12 screenshots mark where the picture is:

  - paused, `,` held for HOLD seconds: frames stepped back a second;
  - paused, Backspace held for HOLD seconds: the run's seconds gone back a second of holding
    (1.0 is real time);
  - for each, the frames the picture still moved between the key's release and a second later.

A screenshot is the frame on screen at the mode's own size; its RGB24 bytes' CRC-32 is the frame
log's CRC, so `capture --frames-log` of the straight run names the frame. Needs xvfb-run and
xdotool. Run by hand:  bench/held_moves.py --build build [--runs 3]
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from png_read import read_png_rgb  # noqa: E402

FRAMES_PER_SECOND = 70.086


def straight_frames(capture):
    """CRC -> the frame numbers of the straight run that have it."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "straight.log")
        subprocess.run([capture, "--quiet", "--frames-log", log, "intro"], check=True)
        frames = {}
        with open(log) as f:
            for line in f:
                number, _, crc = line.split()
                frames.setdefault(int(crc, 16), []).append(int(number))
    return frames


def frame_of(path, frames, near):
    crc = zlib.crc32(read_png_rgb(open(path, "rb").read())[2])
    found = frames.get(crc)
    if not found:
        raise RuntimeError(path + " is no frame of the straight run")
    return min(found, key=lambda n: abs(n - near))


def one_session(intro, frames, hold, display):
    """(frames stepped back, frames rewound, moved after each release), one live session."""
    hold = str(hold)
    keys = ("sleep 1; xdotool key 3; sleep 2; xdotool key space; sleep 0.5; "
            # Held step back.
            "xdotool key F12 keydown comma sleep " + hold + " keyup comma key F12 sleep 1 key F12; "
            # Played on, the recent past filled again, paused; held rewind.
            "xdotool key space; sleep 6; xdotool key space; sleep 0.5; "
            "xdotool key F12 keydown BackSpace sleep " + hold + " keyup BackSpace key F12 "
            "sleep 1 key F12 sleep 0.3 key q")
    with tempfile.TemporaryDirectory() as tmp:
        script = ("SDL_AUDIODRIVER=dummy VORTANE_QUIT_AFTER=60 " + intro + " & pid=$!; "
                  "xdotool search --sync --name \"^intro$\" >/dev/null; " + keys + "; wait $pid")
        subprocess.run(["xvfb-run", "-a", "-n", str(display), "-s", "-screen 0 1024x768x24",
                        "sh", "-c", script], cwd=tmp, check=True, capture_output=True)
        shots = sorted(p for p in glob.glob(os.path.join(tmp, "vortane-*.png"))
                       if not p.endswith("-4x3.png"))
        if len(shots) != 6:
            raise RuntimeError("%d screenshots, not 6" % len(shots))
        # "3" went to 30% of the run, where every frame of some 14 s is a picture of its own.
        place = max(max(f) for f in frames.values()) * 3 // 10
        a = frame_of(shots[0], frames, place)
        b, c = (frame_of(s, frames, a) for s in shots[1:3])
        d = frame_of(shots[3], frames, a)
        e, f = (frame_of(s, frames, d) for s in shots[4:6])
        return a - b, b - c, d - e, e - f


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--intro", help="the intro to measure (default: BUILD/intro)")
    parser.add_argument("--hold", type=float, default=3.0, help="seconds each key is held")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--display", type=int, default=240)
    args = parser.parse_args()
    intro = os.path.abspath(args.intro or os.path.join(args.build, "intro"))
    frames = straight_frames(os.path.abspath(os.path.join(args.build, "capture")))
    results = []
    for run in range(args.runs):
        back, after_back, rewound, after_rewind = one_session(intro, frames, args.hold,
                                                              args.display + run)
        results.append((back, after_back, rewound, after_rewind))
        print("run %d: held , %d frames back (%.1f a second), %d more after the release; "
              "held rewind %d frames (%.2f x real time), %d more after the release" %
              (run + 1, back, back / args.hold, after_back, rewound,
               rewound / FRAMES_PER_SECOND / args.hold, after_rewind))
    if args.runs > 1:
        med = [statistics.median(r[i] for r in results) for i in range(4)]
        print("median: held , %.1f frames a second, %d after release; held rewind %.2f x real "
              "time, %d frames after release" %
              (med[0] / args.hold, med[1], med[2] / FRAMES_PER_SECOND / args.hold, med[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
