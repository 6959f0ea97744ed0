// The page's audio worklet (host/web/audio.js) outside a browser: its processor is loaded with a
// stand-in for the AudioWorklet globals and fed the way the page feeds it, a video frame's worth
// of the card's output at a time, while the audio thread takes 128-frame blocks at the context's
// rate. The sound that comes out is measured: pitch, level, clicks, latency, silence.
//
// usage: node test_audio_worklet.js path/to/audio.js
'use strict';

const fs = require('fs');
const vm = require('vm');

const CONTEXT_RATE = 48000;
const BLOCK = 128;
const VIDEO_HZ = 70.086;

function loadProcessor() {
  let registered = null;
  const scope = {
    sampleRate: CONTEXT_RATE,
    AudioWorkletProcessor: class {
      constructor() {
        this.port = {onmessage: null};
      }
    },
    registerProcessor: (name, cls) => {
      registered = {name, cls};
    },
  };
  vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'), scope);
  if (!registered || registered.name !== 'vortane-card') throw new Error('no vortane-card processor');
  return new registered.cls();
}

// A source of the card's output: a sine on the left, silence on the right, at `rate`.
function sine(frequency, amplitude) {
  let phase = 0;
  return (frames, rate) => {
    const data = new Float32Array(frames * 2);
    for (let i = 0; i < frames; ++i) {
      data[2 * i] = amplitude * Math.sin(phase);
      phase += 2 * Math.PI * frequency / rate;
    }
    return data;
  };
}

// Plays `seconds` of output, posting the source a video frame at a time as the machine would
// (rates[k] for the k-th second), and returns the left and right output.
function play(processor, source, seconds, rateAt, feed = true) {
  const blocks = Math.round(seconds * CONTEXT_RATE / BLOCK);
  const left = new Float32Array(blocks * BLOCK);
  const right = new Float32Array(blocks * BLOCK);
  let fed = 0;  // source frames posted, in seconds of virtual time
  let virtual = 0;
  for (let b = 0; b < blocks; ++b) {
    const now = (b + 1) * BLOCK / CONTEXT_RATE;
    // The machine runs a little ahead of the audio clock, a frame at a time.
    while (feed && virtual < now + 0.03) {
      const rate = rateAt(virtual);
      const frames = Math.round(rate / VIDEO_HZ);
      processor.port.onmessage({data: {data: source(frames, rate), rate}});
      virtual += frames / rate;
      fed += frames;
    }
    const l = new Float32Array(BLOCK), r = new Float32Array(BLOCK);
    processor.process([], [[l, r]]);
    left.set(l, b * BLOCK);
    right.set(r, b * BLOCK);
  }
  return {left, right};
}

// Frequency from upward zero crossings, level from the peak, clicks from the largest step.
function measure(samples) {
  let crossings = 0, first = -1, last = -1, peak = 0, step = 0;
  for (let i = 1; i < samples.length; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = i;
      last = i;
      ++crossings;
    }
    peak = Math.max(peak, Math.abs(samples[i]));
    step = Math.max(step, Math.abs(samples[i] - samples[i - 1]));
  }
  const frequency = crossings > 1 ? (crossings - 1) * CONTEXT_RATE / (last - first) : 0;
  return {frequency, peak, step};
}

const failures = [];
function check(what, ok, detail) {
  if (!ok) failures.push(what + ': ' + detail);
}

// Pitch, level and smoothness through the resampler, at the card's rates for 14 and 20 voices,
// and across a change from one to the other.
for (const [name, rateAt] of [
  ['44,100 Hz', () => 44100],
  ['30,870 Hz', () => 30870],
  ['44,100 Hz then 30,870 Hz', (t) => (t < 1 ? 44100 : 30870)],
]) {
  const processor = loadProcessor();
  const out = play(processor, sine(1000, 0.5), 2.2, rateAt);
  // Leave out the start-up (silence until the queue has filled).
  const steady = out.left.subarray(Math.round(0.2 * CONTEXT_RATE));
  const m = measure(steady);
  check(name + ' pitch', Math.abs(m.frequency - 1000) < 1, m.frequency.toFixed(2) + ' Hz');
  check(name + ' level', Math.abs(m.peak - 0.5) < 0.01, 'peak ' + m.peak.toFixed(4));
  // A 1 kHz sine of 0.5 moves at most 2 pi 1000 / 48000 * 0.5 = 0.065 a sample; a gap or a
  // repeated chunk would jump further.
  const maxStep = 2 * Math.PI * 1000 / CONTEXT_RATE * 0.5 * 1.05;
  check(name + ' clicks', m.step <= maxStep, 'largest step ' + m.step.toFixed(4));
  check(name + ' right channel', measure(out.right).peak === 0, 'the silent channel is not');
}

// Start-up: silent until 50 ms are queued, then playing; a queue run dry plays silence and
// waits to fill again.
{
  const processor = loadProcessor();
  const tone = sine(440, 0.25);
  processor.port.onmessage({data: {data: tone(1000, 44100), rate: 44100}});  // 23 ms
  let out = play(processor, tone, 0.05, () => 44100, false);
  check('start-up', measure(out.left).peak === 0, 'played before 50 ms were queued');
  processor.port.onmessage({data: {data: tone(2000, 44100), rate: 44100}});  // now 68 ms
  out = play(processor, tone, 0.05, () => 44100, false);
  check('start', measure(out.left).peak > 0.2, 'silent with 68 ms queued');
  out = play(processor, tone, 0.05, () => 44100, false);
  const tail = out.left.subarray(out.left.length - BLOCK);
  check('underrun', measure(tail).peak === 0, 'an empty queue does not play silence');
}

// A queue grown long (the page was busy) is cut back, so the sound stays close to the picture.
{
  const processor = loadProcessor();
  const tone = sine(440, 0.25);
  for (let i = 0; i < 70; ++i) {  // a second at once
    processor.port.onmessage({data: {data: tone(630, 44100), rate: 44100}});
  }
  check('cut back', processor.queuedSeconds <= 0.25,
        'queue of ' + processor.queuedSeconds.toFixed(3) + ' s after a second arrived at once');
  // And a flush (the tab shown again) empties it: silence until new sound arrives.
  processor.port.onmessage({data: {flush: true}});
  const out = play(processor, tone, 0.02, () => 44100, false);
  check('flush', measure(out.left).peak === 0, 'sound after a flush');
}

for (const f of failures) console.log('FAIL ' + f);
console.log(failures.length ? failures.length + ' failures' : 'audio worklet: all checks passed');
process.exit(failures.length ? 1 : 0);
