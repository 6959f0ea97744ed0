#!/usr/bin/python3
"""The live intro heard and seen as a listener would: under Xvfb, through a real PulseAudio server
with a null sink, the screen grabbed at 200 frames a second together with the sink's monitor by
one ffmpeg. Measures

  - sound minus picture at the title cards' white flashes (frames 60, 162, 264, 366): where the
    flash is seen, and where the card's sound of the flash's machine time is heard (found by
    cross-correlating the recording with `capture --wav`'s sound of the same run);
  - the same after a pause and a seek to the start, and after slow motion and a seek;
  - how long the sound goes on after the picture stops at a pause, and after it leaves the old
    place at a seek;
  - the largest step in the wave around each stop and start (pause, resume, seek, closing the
    window), against the music's own largest step;
  - in separate short starts, whether the tune's first note is there.

Needs pulseaudio, ffmpeg, Xvfb, xdotool and python3-numpy (`make av-sync` installs them). Run by
hand:  bench/av_sync.py --intro build/intro --runs 10 --starts 20
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 48000
GRAB_FPS = 200
FLASH_FRAMES = (60, 162, 264, 366)
# Mode 13h: 800 dots a line at 25.175 MHz, 449 lines a frame.
FRAME_SECONDS = 449 * 800 / 25_175_000
SILENT = 10 ** (-60 / 20)  # below -60 dBFS counts as silence


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


class Servers:
    """Xvfb and a private PulseAudio server with a null sink, torn down on exit."""

    def __init__(self, work):
        self.work = work
        self.procs = []
        self.env = dict(os.environ)
        # Xvfb picks a free display itself and names it on the pipe.
        read, write = os.pipe()
        self.procs.append(subprocess.Popen(
            ['Xvfb', '-displayfd', str(write), '-screen', '0', '640x480x24', '-nolisten', 'tcp'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,)))
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ':' + f.readline().strip()
        self.env['DISPLAY'] = self.display
        runtime = os.path.join(work, 'pulse')
        os.makedirs(runtime, exist_ok=True)
        self.env['PULSE_RUNTIME_PATH'] = runtime
        self.env['PULSE_STATE_PATH'] = runtime
        self.env['PULSE_SERVER'] = 'unix:' + os.path.join(runtime, 'native')
        self.env['HOME'] = work
        self.procs.append(subprocess.Popen(
            ['pulseaudio', '--daemonize=no', '--exit-idle-time=-1', '-n', '--system=false',
             '--disallow-exit', '--log-target=stderr',
             '--load=module-native-protocol-unix socket=' + os.path.join(runtime, 'native') +
             ' auth-anonymous=1',
             '--load=module-null-sink sink_name=rec rate=48000 channels=2',
             '--load=module-always-sink'],
            env=self.env, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, 'pulse.log'), 'w')))
        for _ in range(100):
            if subprocess.run(['pactl', 'info'], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise SystemExit('the sound server did not start (see %s/pulse.log)' % work)
        run(['pactl', 'set-default-sink', 'rec'], env=self.env)
        self.env['SDL_AUDIODRIVER'] = 'pulseaudio'

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def read_audio(path, start_offset=0.0):
    raw = run_bytes(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a', '-ac', '2', '-ar',
                     str(RATE), '-f', 'f32le', '-'])
    return np.frombuffer(raw, dtype='<f4').reshape(-1, 2)


def run_bytes(cmd):
    return subprocess.run(cmd, check=True, capture_output=True).stdout


def audio_start(path):
    """Wall time of the recording's first sample. ffmpeg stamps each packet from the pulse source
    with the wall clock less the source's latency, through a filter that settles only after the
    first packets: a straight line through the settled ones, back to sample 0."""
    out = run(['ffprobe', '-v', 'error', '-select_streams', 'a', '-show_entries',
               'packet=pts_time,duration_time', '-of', 'csv=p=0', path])
    rows = np.array([[float(x) for x in line.split(',')[:2]] for line in out.split()
                     if line.strip()])
    pts, dur = rows[:, 0], rows[:, 1]
    first = np.concatenate([[0], np.cumsum(dur)[:-1]])
    settled = slice(min(40, len(pts) // 2), None)
    slope, start = np.polyfit(first[settled], pts[settled], 1)
    return Timebase(start, slope)


class Timebase:
    """Sample index <-> wall time of a recording."""

    def __init__(self, start, slope):
        self.start, self.slope = start, slope

    def index(self, wall):
        return int(round((wall - self.start) / self.slope * RATE))

    def wall(self, index):
        return self.start + index / RATE * self.slope


def read_grab(path):
    """(wall times, mean luma, mean absolute change from the grab before) of each grabbed frame.
    A change a grab shows came on the screen between the grab before and this one: its time is
    the middle of the two, not the grab's own (which would put every picture half a grab late)."""
    out = run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries',
               'frame=pts_time', '-of', 'csv=p=0', path])
    times = np.array([float(x) for x in out.split() if x.strip()])
    raw = run_bytes(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v', '-fps_mode', 'passthrough', '-f', 'rawvideo',
                     '-pix_fmt', 'gray', '-'])
    frames = np.frombuffer(raw, dtype=np.uint8).reshape(len(times), -1).astype(np.int16)
    times = np.concatenate([times[:1], (times[1:] + times[:-1]) / 2])
    luma = frames.mean(axis=1)
    change = np.concatenate([[0], np.abs(np.diff(frames, axis=0)).mean(axis=1)])
    return times, luma, change


class Reference:
    """The run's own sound from capture, at 48 kHz, and the machine times of the flashes."""

    def __init__(self, capture, work):
        wav = os.path.join(work, 'ref.wav')
        # Stopped after its seconds, capture exits with 124.
        subprocess.run([capture, '--quiet', '--wav', wav, '--seconds', '12', 'intro'],
                       capture_output=True, cwd=os.path.dirname(capture))
        self.sound = read_audio(wav)
        self.mono = self.sound.mean(axis=1)
        self.largest_step = float(np.abs(np.diff(self.sound, axis=0)).max())
        self.flash_times = [self.hand_on(capture, n, work) for n in FLASH_FRAMES[:1]]
        first = self.flash_times[0]
        self.flash_times += [first + (n - FLASH_FRAMES[0]) * FRAME_SECONDS
                             for n in FLASH_FRAMES[1:]]
        loud = np.nonzero(np.abs(self.mono) > 0.01)[0]
        self.first_note = loud[0] / RATE

    @staticmethod
    def hand_on(capture, frame, work):
        """Machine seconds at which `frame` is handed on. A run stopped by --seconds still
        finishes and logs the frame in progress, so the least --seconds that logs `frame` is
        where it begins: the least that logs the frame after it is where `frame` is handed on."""
        frame += 1
        log = os.path.join(work, 'frames.log')
        lo, hi = 0.0, 10.0
        while hi - lo > 1e-6:
            mid = (lo + hi) / 2
            subprocess.run([capture, '--quiet', '--frames-log', log, '--seconds', '%.7f' % mid,
                            'intro'], capture_output=True, cwd=os.path.dirname(capture))
            with open(log) as f:
                done = sum(1 for _ in f)
            if done >= frame:
                hi = mid
            else:
                lo = mid
        return hi


def locate(ref, rec, rec_start, machine_t, guess_wall, span=0.25, search=(-0.3, 0.6)):
    """Wall time at which the reference's machine time `machine_t` is heard in the recording,
    by normalised cross-correlation of a window around it; None when nothing matches."""
    a = int((machine_t - span) * RATE)
    b = int((machine_t + span) * RATE)
    if a < 0:
        a = 0
    tmpl = ref.mono[a:b]
    if np.abs(tmpl).max() < 0.01:
        return None
    lo = rec_start.index(guess_wall + search[0] - (machine_t - a / RATE))
    hi = rec_start.index(guess_wall + search[1] + span)
    lo = max(lo, 0)
    seg = rec[lo:hi]
    if len(seg) < len(tmpl):
        return None
    n = len(seg) + len(tmpl)
    size = 1 << (n - 1).bit_length()
    corr = np.fft.irfft(np.fft.rfft(seg, size) * np.conj(np.fft.rfft(tmpl, size)), size)
    corr = corr[:len(seg) - len(tmpl) + 1]
    energy = np.sqrt(np.convolve(seg ** 2, np.ones(len(tmpl)), 'valid'))
    norm = corr / (energy * np.sqrt((tmpl ** 2).sum()) + 1e-12)
    k = int(np.argmax(norm))
    if norm[k] < 0.8:
        return None
    return rec_start.wall(lo + k + (machine_t - a / RATE) * RATE)


def flashes_seen(times, luma, after, count=4):
    """Wall times of the first `count` white flashes (a grab much brighter than the last) after
    wall time `after`."""
    seen = []
    for i in range(1, len(times)):
        if times[i] < after or luma[i] < 150 or luma[i - 1] > 150:
            continue
        seen.append(times[i])
        if len(seen) == count:
            break
    return seen


def last_sound_before(rec, rec_start, t0, t1):
    """Wall time of the last sample above silence in [t0, t1]."""
    a, b = max(0, rec_start.index(t0)), rec_start.index(t1)
    loud = np.nonzero(np.abs(rec[a:b]) > SILENT)[0]
    return None if len(loud) == 0 else rec_start.wall(a + loud[-1])


def first_sound_after(rec, rec_start, t0, t1):
    a, b = max(0, rec_start.index(t0)), rec_start.index(t1)
    loud = np.nonzero(np.abs(rec[a:b]) > SILENT)[0]
    return None if len(loud) == 0 else rec_start.wall(a + loud[0])


def largest_step(stereo, rec_start, t, half=0.03):
    a = max(0, rec_start.index(t - half))
    b = rec_start.index(t + half)
    seg = stereo[a:b]
    return float(np.abs(np.diff(seg, axis=0)).max()) if len(seg) > 1 else 0.0


def edge_level(stereo, rec_start, t, before):
    """The wave's largest level in the half millisecond at a stop (`before`) or start: a cut
    leaves the music's own level there, a fade almost nothing."""
    i = rec_start.index(t)
    seg = stereo[max(0, i - 24):i + 1] if before else stereo[i:i + 24]
    return float(np.abs(seg).max()) if len(seg) else 0.0


def wait_recording(path, size):
    """Until the recorder has written `size` bytes: it is taking the sound (the pulse source
    may take a second to start), then a little more."""
    until = time.time() + 10
    while time.time() < until:
        if os.path.exists(path) and os.path.getsize(path) >= size:
            break
        time.sleep(0.05)
    time.sleep(0.3)


def key(env, name):
    subprocess.run(['xdotool', 'key', name], env=env, check=False)
    return time.time()


SCRIPT = [(8.0, 'space', 'pause'), (9.0, 'space', 'resume'), (10.0, 'Home', 'seek1'),
          (17.0, 'minus', 'slow'), (18.0, 'equal', 'normal'), (19.0, 'Home', 'seek2'),
          (26.3, 'Escape', 'close')]


def start_grab(servers, path, at=(288, 208)):
    grab = subprocess.Popen(
        ['ffmpeg', '-v', 'error', '-y', '-thread_queue_size', '1024', '-f', 'x11grab',
         '-framerate', str(GRAB_FPS), '-video_size', '64x64',
         '-i', '%s+%d,%d' % (servers.display, at[0], at[1]),
         '-thread_queue_size', '1024', '-f', 'pulse', '-sample_rate', str(RATE), '-channels',
         '2', '-i', 'rec.monitor', '-copyts', '-c:v', 'rawvideo', '-pix_fmt', 'gray', '-c:a',
         'pcm_f32le', '-f', 'nut', path], env=servers.env, stdin=subprocess.PIPE,
        stderr=open(path + '.log', 'w'))
    wait_recording(path, 2_000_000)
    return grab


def play_script(press):
    """The keys of a run at their moments: `press(name)` presses one. Returns the events' wall
    times."""
    events = {'start': time.time()}
    for at, name, what in SCRIPT:
        delay = events['start'] + at - time.time()
        if delay > 0:
            time.sleep(delay)
        press(name)
        events[what] = time.time()
    return events


def one_run(intro, servers, ref, work, index):
    """One run with its pauses, seeks and speed changes; its measurements."""
    env = dict(servers.env)
    env['VORTANE_STATS'] = '1'
    path = os.path.join(work, 'run%02d.nut' % index)
    grab = start_grab(servers, path)
    prog = subprocess.Popen([intro], env=env, cwd=os.path.dirname(intro),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    events = play_script(lambda name: key(env, name))
    try:
        stats = prog.communicate(timeout=10)[1].strip()
    except subprocess.TimeoutExpired:
        prog.kill()
        stats = 'did not end'
    time.sleep(0.5)
    grab.communicate(b'q', timeout=20)
    return analyse(path, ref, events, stats)


# DevTools key events for the page: key, code, virtual key code.
PAGE_KEYS = {'space': (' ', 'Space', 32), 'Home': ('Home', 'Home', 36),
             'minus': ('-', 'Minus', 189), 'equal': ('=', 'Equal', 187),
             'Escape': ('Escape', 'Escape', 27)}


def page_run(web, servers, ref, work, index):
    """The same run in the web page, in Chromium with a window on the Xvfb screen and its sound
    through the same server."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, '..', 'tests', 'web'))
    import browser
    # The tests' driver starts Chromium headless and muted; here it gets a window and sound.
    wrapper = os.path.join(work, 'bin')
    os.makedirs(wrapper, exist_ok=True)
    with open(os.path.join(wrapper, 'chromium'), 'w') as f:
        f.write('#!/bin/sh\nfor a; do shift; case "$a" in --headless=new|--mute-audio) ;; '
                '*) set -- "$@" "$a";; esac; done\nexec %s "$@"\n'
                % browser.chromium_binary())
    os.chmod(os.path.join(wrapper, 'chromium'), 0o755)
    saved = dict(os.environ)
    os.environ.update(servers.env)
    os.environ['PATH'] = wrapper + ':' + os.environ['PATH']
    server = browser.StaticServer(web)
    page = browser.Browser(extra_args=['--kiosk', '--window-position=0,0',
                                       '--disable-backgrounding-occluded-windows',
                                       '--disable-renderer-backgrounding'], window=(640, 480))
    try:
        page.navigate(server.url + 'index.html')
        page.wait_for("!document.getElementById('start').disabled", 60)
        rect = page.evaluate("(() => { const r = document.querySelector('canvas')"
                             ".getBoundingClientRect(); return [r.left + r.width / 2, "
                             "r.top + r.height / 2]; })()")
        path = os.path.join(work, 'page%02d.nut' % index)
        grab = start_grab(servers, path, (int(rect[0]) - 32, int(rect[1]) - 32))

        def press(name):
            k, code, vk = PAGE_KEYS[name]
            for kind in ('keyDown', 'keyUp'):
                page.command('Input.dispatchKeyEvent', {'type': kind, 'key': k, 'code': code,
                                                        'windowsVirtualKeyCode': vk})

        started = page.evaluate("document.getElementById('start').click(); performance.now()")
        events = play_script(press)
        time.sleep(0.5)
        grab.communicate(b'q', timeout=20)
        own = page.evaluate("JSON.stringify(window.vortaneSoundOffsets ? "
                            "window.vortaneSoundOffsets() : [])")
    finally:
        page.close()
        server.close()
        os.environ.clear()
        os.environ.update(saved)
    result = analyse(path, ref, events, 'page')
    result['own'] = own_offsets(json.loads(own), started, result['events'])
    return result


def own_offsets(samples, started_ms, events):
    """The page's own measure, by its clocks, of each stretch of play: the machine time of the
    frame on the canvas less the one heard when it reaches the screen, and the output's delay the
    page reckons with."""
    out = {}
    for label, t0, t1 in (('start', 0.5, events['pause']),
                          ('after pause and seek', events['seek1'] + 1, events['slow']),
                          ('after slow motion and seek', events['seek2'] + 1, events['close'])):
        got = [o for o in samples if t0 <= (o['at'] - started_ms) / 1000 < t1]
        if not got:
            out[label] = None
            continue
        offs = sorted(o['offset'] for o in got)
        out[label] = {'frames': len(offs), 'median ms': round(offs[len(offs) // 2], 1),
                      'p10 ms': round(offs[len(offs) // 10], 1),
                      'p90 ms': round(offs[len(offs) * 9 // 10], 1),
                      'delay ms': round(float(np.median([o['delay'] for o in got])), 1)}
    return out


def analyse(path, ref, events, stats):
    stereo = read_audio(path)
    rec = stereo.mean(axis=1)
    rec_start = audio_start(path)
    times, luma, change = read_grab(path)
    result = {'events': {k: round(v - events['start'], 3) for k, v in events.items()},
              'stats': stats, 'offsets_ms': {}, 'pause': {}, 'steps': {}, 'edges': {}}

    def offsets(label, after):
        seen = flashes_seen(times, luma, after)
        out = []
        for v, mt in zip(seen, ref.flash_times):
            heard = locate(ref, rec, rec_start, mt, v)
            out.append(None if heard is None else round((heard - v) * 1000, 1))
        result['offsets_ms'][label] = out

    offsets('start', events['start'])
    offsets('after pause and seek', events['seek1'])
    offsets('after slow motion and seek', events['seek2'])

    # The pause: the picture's last change, the sound's last sample.
    def picture_stops(t0, t1):
        idx = [i for i in range(len(times)) if t0 <= times[i] <= t1 and change[i] > 0.5]
        return times[idx[-1]] if idx else None

    stop_pic = picture_stops(events['pause'], events['resume'] - 0.1)
    stop_snd = last_sound_before(rec, rec_start, events['pause'] - 0.5, events['resume'])
    resume_snd = first_sound_after(rec, rec_start, events['resume'], events['resume'] + 0.5)
    result['pause'] = {
        'picture stops after key ms': None if stop_pic is None else round(
            (stop_pic - events['pause']) * 1000, 1),
        'sound minus picture ms': None if None in (stop_pic, stop_snd) else round(
            (stop_snd - stop_pic) * 1000, 1)}
    # The seek: the old place's last picture, the old place's last sound (the start it seeks to
    # is silent for a while).
    for label in ('seek1', 'seek2'):
        t = events[label]
        # The new place's first picture is the last change before its long still start.
        left = picture_stops(t, t + 0.6)
        old = last_sound_before(rec, rec_start, t - 0.5, t + 0.6)
        result['pause'][label + ' old sound after picture ms'] = None if None in (
            left, old) else round((old - left) * 1000, 1)
        if old is not None:
            result['steps'][label] = round(largest_step(stereo, rec_start, old), 4)
            result['edges'][label] = round(edge_level(stereo, rec_start, old, True), 4)
    if stop_snd is not None:
        result['steps']['pause'] = round(largest_step(stereo, rec_start, stop_snd), 4)
        result['edges']['pause'] = round(edge_level(stereo, rec_start, stop_snd, True), 4)
    if resume_snd is not None:
        result['steps']['resume'] = round(largest_step(stereo, rec_start, resume_snd), 4)
        result['edges']['resume'] = round(edge_level(stereo, rec_start, resume_snd, False), 4)
    end_snd = last_sound_before(rec, rec_start, events['close'] - 0.2, events['close'] + 1.0)
    if end_snd is not None:
        result['steps']['close'] = round(largest_step(stereo, rec_start, end_snd), 4)
        result['edges']['close'] = round(edge_level(stereo, rec_start, end_snd, True), 4)
    return result


def first_note(intro, servers, ref, work, index, late_ms=0):
    """One short start: is the tune's first note there, and how does the sound begin? With
    `late_ms` the sink stays suspended for that long after the intro starts, so the device takes
    nothing at first, as a sound server waking up does."""
    env = dict(servers.env)
    env['VORTANE_QUIT_AFTER'] = '%.1f' % (ref.first_note + 1.2)
    path = os.path.join(work, 'start%02d.nut' % index)
    grab = subprocess.Popen(
        ['ffmpeg', '-v', 'error', '-y', '-f', 'pulse', '-sample_rate', str(RATE), '-channels',
         '2', '-i', 'rec.monitor', '-c:a', 'pcm_f32le', '-f', 'nut', path], env=env,
        stdin=subprocess.PIPE)
    wait_recording(path, 200_000)
    if late_ms:
        run(['pactl', 'suspend-sink', 'rec', '1'], env=env)
    prog = subprocess.Popen([intro], env=env, cwd=os.path.dirname(intro),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if late_ms:
        time.sleep(late_ms / 1000)
        run(['pactl', 'suspend-sink', 'rec', '0'], env=env)
    prog.wait(timeout=30)
    time.sleep(0.3)
    grab.communicate(b'q', timeout=20)
    stereo = read_audio(path)
    rec = stereo.mean(axis=1)
    loud = np.nonzero(np.abs(rec) > 0.01)[0]
    if len(loud) == 0:
        return {'present': False, 'why': 'no sound'}
    r0 = loud[0]
    t0 = int(ref.first_note * RATE)
    n = int(0.3 * RATE)
    pre = int(0.005 * RATE)
    a = rec[max(0, r0 - pre):r0 + n]
    b = ref.mono[t0 - pre:t0 + n][:len(a)]
    c = float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-12))
    first = float(rec[np.nonzero(np.abs(rec) > SILENT)[0][0]])
    return {'present': c > 0.9, 'match': round(c, 3), 'first sample': round(first, 4)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument('--intro', default=os.path.join(here, '..', 'build', 'intro'))
    ap.add_argument('--capture', default=os.path.join(here, '..', 'build', 'capture'))
    ap.add_argument('--runs', type=int, default=10)
    ap.add_argument('--starts', type=int, default=20)
    ap.add_argument('--late-ms', type=int, default=0,
                    help='in the starts, keep the sink suspended this long after the intro starts')
    ap.add_argument('--page', metavar='BUILD_WEB',
                    help='run the web page of this build in Chromium instead of the live window')
    ap.add_argument('--keep', help='keep the recordings in this folder')
    ap.add_argument('--json', help='write the results here too')
    args = ap.parse_args()
    intro = os.path.abspath(args.intro)
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix='av-sync-')
    os.makedirs(work, exist_ok=True)
    servers = Servers(work)
    results = {'runs': [], 'starts': []}
    try:
        ref = Reference(os.path.abspath(args.capture), work)
        results['flash machine seconds'] = [round(t, 6) for t in ref.flash_times]
        results['music largest step'] = round(ref.largest_step, 4)
        for i in range(args.starts):
            r = first_note(intro, servers, ref, work, i, args.late_ms)
            results['starts'].append(r)
            print('start %2d: %s' % (i + 1, r), flush=True)
        for i in range(args.runs):
            if args.page:
                r = page_run(os.path.abspath(args.page), servers, ref, work, i)
            else:
                r = one_run(intro, servers, ref, work, i)
            results['runs'].append(r)
            print('run %2d: %s' % (i + 1, json.dumps(r)), flush=True)
    finally:
        servers.close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    offs = [o for r in results['runs'] for v in r['offsets_ms'].values() for o in v
            if o is not None]
    missing = sum(1 for r in results['runs'] for v in r['offsets_ms'].values() for o in v
                  if o is None) + sum(4 - len(v) for r in results['runs']
                                      for v in r['offsets_ms'].values())
    print('\nmusic largest step: %.4f' % results['music largest step'])
    if offs:
        print('sound minus picture: %d flashes, %.1f to %.1f ms (median %.1f), %d not found; '
              'within 20 ms in %d runs of %d' % (
                  len(offs), min(offs), max(offs), float(np.median(offs)), missing,
                  sum(1 for r in results['runs'] if all(
                      o is not None and abs(o) <= 20 for v in r['offsets_ms'].values()
                      for o in v) and all(len(v) == 4 for v in r['offsets_ms'].values())),
                  len(results['runs'])))
    def spread(values, form='%.1f'):
        values = [v for v in values if v is not None]
        return (form + ' to ' + form) % (min(values), max(values)) if values else 'none found'

    runs = results['runs']
    if runs:
        print('pause: sound minus picture at the stop %s ms' % spread(
            [r['pause'].get('sound minus picture ms') for r in runs]))
        print('seek: the old sound after the picture left it %s ms' % spread(
            [r['pause'].get(k) for r in runs for k in ('seek1 old sound after picture ms',
                                                       'seek2 old sound after picture ms')]))
        print('largest step at a stop or start %s (the music: %.4f); level at the edge %s' % (
            spread([v for r in runs for v in r['steps'].values()], '%.4f'),
            results['music largest step'],
            spread([v for r in runs for v in r['edges'].values()], '%.4f')))
    own = [v for r in runs for v in (r.get('own') or {}).values() if v]
    if own:
        print("the page's own clocks, picture minus sound: medians %s ms, tenths %s ms; the "
              "output's delay %s ms" % (
                  spread([v['median ms'] for v in own]),
                  spread([v['p10 ms'] for v in own] + [v['p90 ms'] for v in own]),
                  spread([v['delay ms'] for v in own])))
    if results['starts']:
        print('first note present in %d starts of %d' % (
            sum(1 for s in results['starts'] if s['present']), len(results['starts'])))
    if args.json:
        with open(args.json, 'w') as f:
            json.dump(results, f, indent=1)


if __name__ == '__main__':
    main()
