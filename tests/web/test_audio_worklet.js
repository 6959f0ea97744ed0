// The page's audio worklet (host/web/audio.js) outside a browser: its processor is loaded with a
// stand-in for the AudioWorklet globals and fed the way the page feeds it, a video frame's worth
// of the card's output at a time, while the audio thread takes 128-frame blocks at the context's
// rate. The sound that comes out is measured: pitch, level, clicks, latency, silence, fades, what
// is kept and what is cut, and the machine times it reports to the page.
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
  const reports = [];
  const scope = {
    sampleRate: CONTEXT_RATE,
    currentTime: 0,
    AudioWorkletProcessor: class {
      constructor() {
        this.port = {onmessage: null, postMessage: (m) => reports.push(m)};
      }
    },
    registerProcessor: (name, cls) => {
      registered = {name, cls};
    },
  };
  vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'), scope);
  if (!registered || registered.name !== 'vortane-card') throw new Error('no vortane-card processor');
  const processor = new registered.cls();
  processor.scope = scope;
  processor.reports = reports;
  return processor;
}

// One render quantum, at the context time its frames start at.
function render(processor, l, r) {
  processor.process([], [[l, r]]);
  processor.scope.currentTime += l.length / CONTEXT_RATE;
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
    render(processor, l, r);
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

// Every start and stop fades: a full-scale level, where a cut would step by the whole of it.
{
  const processor = loadProcessor();
  const level = () => (frames) => new Float32Array(frames * 2).fill(1.0);
  const joined = (...parts) => {
    const all = new Float32Array(parts.reduce((n, p) => n + p.left.length, 0));
    let at = 0;
    for (const p of parts) {
      all.set(p.left, at);
      at += p.left.length;
    }
    return all;
  };
  const before = play(processor, level(), 0.01, () => 44100, false);  // silence
  processor.port.onmessage({data: {data: level()(4410, 44100), rate: 44100}});  // 100 ms
  const start = play(processor, level(), 0.05, () => 44100, false);
  processor.port.onmessage({data: {flush: true}});  // a seek
  const stop = play(processor, level(), 0.02, () => 44100, false);
  const started = measure(joined(before, start)).step;
  const stopped = measure(joined(start, stop)).step;
  check('fade in', started < 0.01, 'largest step ' + started);
  check('fade out', stopped < 0.01, 'largest step ' + stopped);
  check('flushed', stop.left[stop.left.length - 1] === 0, 'still sounding after a flush');
  // Running dry mid-note decays instead of dropping to silence in one sample.
  processor.port.onmessage({data: {data: level()(2646, 44100), rate: 44100}});  // 60 ms
  const dry = play(processor, level(), 0.1, () => 44100, false);
  check('dry', measure(dry.left).step < 0.05, 'largest step ' + measure(dry.left).step);
}

// A pause's end mark: the last few milliseconds of what is queued fade out, and the sound after
// it (the run going on) fades in.
{
  const processor = loadProcessor();
  const level = (frames) => new Float32Array(frames * 2).fill(1.0);
  processor.port.onmessage({data: {data: level(4410, 44100), rate: 44100}});  // 100 ms
  processor.port.onmessage({data: {end: true}});
  const out = play(processor, level, 0.15, () => 44100, false);
  check('end fades', measure(out.left).step < 0.01, 'largest step ' + measure(out.left).step);
  // All of it plays but the fade: at full level until 4 ms before its end.
  const full = out.left.filter((v) => v > 0.999).length / CONTEXT_RATE;
  check('end plays out', full > 0.09, 'at full level for ' + full.toFixed(4) + ' s of 0.1 s');
  processor.port.onmessage({data: {data: level(4410, 44100), rate: 44100}});
  const again = play(processor, level, 0.05, () => 44100, false);
  check('after an end', measure(again.left).step < 0.01 && measure(again.left).peak > 0.99,
        'largest step ' + measure(again.left).step + ', peak ' + measure(again.left).peak);
}

// The machine time of what the processor renders, as the page reads it: chunks carry their
// first frame's machine time and their stretch, each report the time and stretch at the read
// position of the quantum it renders and whether it plays. Between reports the time moves on
// with the context's clock, whatever the chunks' rate.
{
  const processor = loadProcessor();
  const tone = sine(440, 0.25);
  let start = 7.0;  // machine seconds
  for (let i = 0; i < 15; ++i) {  // 0.21 s, short of a cut
    const rate = i < 8 ? 44100 : 30870;
    const frames = Math.round(rate / VIDEO_HZ);
    processor.port.onmessage({data: {data: tone(frames, rate), rate, start, stretch: 3}});
    start += frames / rate;
  }
  const l = new Float32Array(BLOCK), r = new Float32Array(BLOCK);
  for (let b = 0; b < 60; ++b) render(processor, l, r);
  const timed = processor.reports.filter((m) => m.playing);
  check('reports', timed.length >= 12, timed.length + ' reports of sound playing');
  check('report stretch', timed.every((m) => m.stretch === 3), 'a report of another stretch');
  const first = timed[0] || {position: NaN, contextTime: NaN};
  check('report start', Math.abs(first.position - 7.0 - first.contextTime) < 0.002 === true,
        'machine ' + first.position + ' at context ' + first.contextTime);
  let worst = 0;
  for (const m of timed) {
    worst = Math.max(worst, Math.abs(m.position - first.position - (m.contextTime - first.contextTime)));
  }
  check('report drift', worst < 0.001, 'off by ' + worst.toFixed(5) + ' s');
  // Run dry: the end of what played, not playing.
  for (let b = 0; b < 40; ++b) render(processor, l, r);
  const last = processor.reports[processor.reports.length - 1];
  check('report dry', !last.playing && Math.abs(last.position - start) < 1e-9,
        'playing ' + last.playing + ' at ' + last.position + ', the sound ends at ' + start);
  // A flush: nothing reported as playing from the old place once its fade is over.
  processor.port.onmessage({data: {data: tone(4410, 44100), rate: 44100, start, stretch: 3}});
  for (let b = 0; b < 30; ++b) render(processor, l, r);
  processor.port.onmessage({data: {flush: true}});
  for (let b = 0; b < 4; ++b) render(processor, l, r);  // the fade
  const before = processor.reports.length;
  for (let b = 0; b < 20; ++b) render(processor, l, r);
  check('report after flush', processor.reports.slice(before).every((m) => !m.playing),
        'the old place reported as playing after a flush');
}

// Nothing is thrown away before playing starts (the context about to run); a queue grown long
// while playing (the page was busy) is cut back, so the sound stays close to the picture.
{
  const processor = loadProcessor();
  const tone = sine(440, 0.25);
  for (let i = 0; i < 70; ++i) {  // a second at once
    processor.port.onmessage({data: {data: tone(630, 44100), rate: 44100}});
  }
  check('kept before the start', Math.abs(processor.queuedSeconds - 1.0) < 1e-9,
        'queue of ' + processor.queuedSeconds.toFixed(3) + ' s after a second arrived at once');
  play(processor, tone, 0.05, () => 44100, false);
  for (let i = 0; i < 70; ++i) {  // another second while it plays
    processor.port.onmessage({data: {data: tone(630, 44100), rate: 44100}});
  }
  const cut = play(processor, tone, 0.02, () => 44100, false);
  check('cut back', processor.queuedSeconds <= 0.25,
        'queue of ' + processor.queuedSeconds.toFixed(3) + ' s after a second arrived at once');
  check('cut fades', measure(cut.left).step < 0.05, 'largest step ' + measure(cut.left).step);
  // And a flush (the tab shown again) empties it: silence until new sound arrives.
  processor.port.onmessage({data: {flush: true}});
  const out = play(processor, tone, 0.02, () => 44100, false);
  check('flush', measure(out.left.subarray(out.left.length / 2)).peak === 0, 'sound after a flush');
  check('flush empties', processor.queuedSeconds === 0, processor.queuedSeconds + ' s left');
}

for (const f of failures) console.log('FAIL ' + f);
console.log(failures.length ? failures.length + ' failures' : 'audio worklet: all checks passed');
process.exit(failures.length ? 1 : 0);
