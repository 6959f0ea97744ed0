// The page's sound: the card's output through an AudioWorklet (audio.js), held by the browser
// until a gesture on the page, the worklet's reports for the machine's clock, how far the picture
// stands from the sound heard, and the test mode's measure of the sound the page is handed.
'use strict';

// `page`: module() and running() as they are now, the stage, and showRunStatus() for when the
// sound's problem goes.
function VortaneSound(page) {
  // The browser may hold the sound back until the user clicks or types on the page (a Start
  // pressed by a script or an embedding page is not such a gesture): resume() then waits, without
  // failing, for as long as that takes. The run never waits for it longer than this.
  const SOUND_START_MS = 1000;

  const stage = page.stage;
  let audio = null;  // {context, node}
  let soundProblem = '';  // why the run is silent, when it is

  function soundRunning() {
    return audio !== null && audio.context.state === 'running';
  }

  async function openAudio() {
    if (!window.AudioContext || !window.AudioWorkletNode) {
      return 'this browser has no Web Audio: the run is silent';
    }
    // Browsers give audio worklets only to secure pages: https, localhost and 127.0.0.1, not the
    // 0.0.0.0 a local server may print.
    if (!window.isSecureContext || !window.AudioWorklet) {
      const here = 'http://localhost' + (location.port ? ':' + location.port : '') +
                   location.pathname;
      return 'the browser gives sound only to secure pages: open ' + here +
             ' instead; the run is silent';
    }
    try {
      const ctx = new AudioContext();
      await ctx.audioWorklet.addModule('audio.js');
      const node = new AudioWorkletNode(ctx, 'vortane-card', {outputChannelCount: [2]});
      node.connect(ctx.destination);
      node.port.onmessage = (e) => onSoundReport(e.data);
      ctx.addEventListener('statechange', () => {
        stage.dataset.audio = ctx.state;
        // Sound that starts late starts from what the machine makes next.
        if (ctx.state === 'running') node.port.postMessage({flush: true});
        if (ctx.state === 'running' && soundProblem && !document.hidden) {
          soundProblem = '';
          page.showRunStatus();
        }
      });
      stage.dataset.audio = ctx.state;
      audio = {context: ctx, node};
      return '';
    } catch (e) {
      audio = null;
      return 'no sound device (' + e.message + '): the run is silent';
    }
  }

  // Resumes the sound, waiting at most SOUND_START_MS; an empty string when it runs.
  async function startSound() {
    if (!audio) return soundProblem;
    if (soundRunning()) return '';
    const started = await Promise.race([
      audio.context.resume().then(() => true, () => false),
      new Promise((resolve) => setTimeout(() => resolve(false), SOUND_START_MS)),
    ]);
    return started || soundRunning()
               ? '' : 'silent until you click the page: the browser holds the sound back';
  }

  // A click or a key on the page is the gesture the browser waits for: the held sound starts.
  function onGesture() {
    if (audio && page.running() && !soundRunning() && !document.hidden) audio.context.resume();
  }
  window.addEventListener('pointerdown', onGesture, true);
  window.addEventListener('keydown', onGesture, true);

  // The context time the listener hears at `now` (performance.now()): from the context's output
  // timestamp, which pairs the context time playing at the output with its moment, or before it
  // has one, from the context's clock less the output's latency.
  function heardContextTime(now) {
    const ctx = audio.context;
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (ts && ts.performanceTime > 0 && ts.contextTime > 0) {
      return ts.contextTime + (now - ts.performanceTime) / 1000;
    }
    return ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0);
  }

  // The worklet's report, turned into the machine times of the moment it is read, for the
  // machine's clock: what the listener hears now, and the end of what the worklet has rendered.
  let heardNow = null;  // {now, heard}: the last report's machine time heard, for whoever measures
  function onSoundReport(r) {
    const module = page.module();
    if (!module || !soundRunning() || r.position === null) return;
    const now = performance.now();
    const ctx = audio.context;
    const heard = r.playing ? r.position + (heardContextTime(now) - r.contextTime) : NaN;
    const rendered = r.position + (r.playing ? Math.max(0, ctx.currentTime - r.contextTime) : 0);
    module._vortane_sound_report(now, r.stretch, heard, rendered);
    heardNow = r.playing ? {now, heard} : null;
  }

  // How far the picture on the canvas stands from the sound heard, by the page's own clocks: at
  // each animation frame while sound plays, the machine time of the frame drawn less the one
  // heard at `now`, while it is on the screen, in ms. For whoever measures the page
  // (window.vortaneSoundOffsets()).
  const offsets = [];
  function measureOffset(now) {
    if (!heardNow || now - heardNow.now > 100) return;
    const frameSeconds = page.module()._vortane_frame_seconds();
    if (frameSeconds < 0) return;
    const heard = heardNow.heard + (now - heardNow.now) / 1000;
    // With the output's delay the page reckons with: from rendering to the listener.
    const delay = (audio.context.currentTime - heardContextTime(performance.now())) * 1000;
    offsets.push({at: now, offset: (frameSeconds - heard) * 1000, delay});
    if (offsets.length > 4000) offsets.splice(0, 1000);
  }
  window.vortaneSoundOffsets = () => offsets.slice();

  // The test mode's measure of the sound the page is handed: its length in seconds, and the mean
  // square of each channel over each tenth of a second of it.
  let soundMeter = null;
  function SoundMeter() {
    const blocks = [];
    let seconds = 0, sumLeft = 0, sumRight = 0, count = 0, samples = 0;
    this.add = (stereo, r) => {
      for (let i = 0; i < stereo.length; i += 2) {
        sumLeft += stereo[i] * stereo[i];
        sumRight += stereo[i + 1] * stereo[i + 1];
        ++count;
        // Tenths by time, so a change of the card's rate does not move them.
        if (++samples / r + seconds >= (blocks.length + 1) / 10) {
          blocks.push([sumLeft / count, sumRight / count]);
          sumLeft = sumRight = count = 0;
        }
      }
      seconds += samples / r;
      samples = 0;
    };
    this.result = () => ({seconds, blocks});
  }

  return {
    // Why the run is silent, when it is.
    problem: () => soundProblem,
    // Whether the page has a sound context: with one, the card's output comes whether or not it
    // plays yet.
    present: () => audio !== null,
    // A live run starts: the context opened the first time, what it held dropped, the sound
    // resumed.
    async start() {
      soundProblem = audio ? '' : await openAudio();
      if (audio) {
        audio.node.port.postMessage({flush: true});
        soundProblem = await startSound();
      }
    },
    measureOffset(now) {
      if (audio) measureOffset(now);
    },
    // The card's sound from machine time `start` (seconds) on, in stretch `stretch`: true when
    // it went to the worklet.
    onAudio(samples, rate, start, stretch) {
      if (soundMeter) soundMeter.add(samples, rate);
      if (!soundRunning()) return false;
      audio.node.port.postMessage({data: samples, rate, start, stretch}, [samples.buffer]);
      return true;
    },
    // The sound stops: a cut fades what plays and drops the rest, a stop fades its end.
    onSoundStops(cut) {
      if (audio) audio.node.port.postMessage(cut ? {flush: true} : {end: true});
    },
    // A hidden tab stops the sound; shown again, it goes on from what the machine makes next.
    hidden(hidden) {
      if (!audio) return;
      if (hidden) {
        audio.context.suspend();
      } else {
        audio.node.port.postMessage({flush: true});
        audio.context.resume();
      }
    },
    // The test mode measures the sound from here on.
    meter() {
      soundMeter = new SoundMeter();
      return soundMeter;
    },
  };
}
