// The sound card's output in the audio thread: chunks of interleaved stereo at the card's rate
// (44,100 Hz at 14 voices, lower with more), resampled by linear interpolation to the audio
// context's rate. The page hands sound in only while the context runs, and its machine is paced
// against the wall clock, so the queue stays as long as it was when playback started; a queue
// grown long all the same (the machine catching up after the page was busy) is cut back to its
// newest part, through a fade. Playback starts once a little is buffered, and every start and
// stop fades over a few milliseconds instead of cutting the wave.
//
// Each chunk carries the machine time (seconds) of its end; the processor tells the page, every
// few render quanta, which machine time the quantum it renders starts with and the context time
// of that quantum, so that the page can show the frame whose sound is heard.
'use strict';

const START_SECONDS = 0.05;  // buffered before playing (again)
const MAX_SECONDS = 0.25;    // more than this is cut back to START_SECONDS
const FADE_SECONDS = 0.004;  // every start and stop
const REPORT_QUANTA = 8;     // about 21 ms at 48 kHz

class CardPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // {data: Float32Array, rate, end}
    this.position = 0;  // in frames, within chunks[0]
    this.queuedSeconds = 0;
    this.playing = false;
    this.gain = 0;        // the fade's level, 0..1
    this.fadingOut = false;  // a flush: fade to silence, then drop what was queued before it
    this.oldChunks = 0;
    this.last = [0, 0];   // the last frame given, where a dry queue decays from
    this.quanta = 0;
    this.port.onmessage = (e) => {
      if (e.data.flush) {
        // What plays goes on for the fade's length and no more.
        if (this.playing) {
          this.fadingOut = true;
          this.oldChunks = this.chunks.length;
        } else {
          this.drop(this.chunks.length);
        }
        return;
      }
      this.chunks.push(e.data);
      this.queuedSeconds += e.data.data.length / 2 / e.data.rate;
      if (this.queuedSeconds > MAX_SECONDS && !this.fadingOut) {
        // The old part goes after a fade, unless nothing plays yet.
        let keep = 0, seconds = 0;
        while (keep < this.chunks.length - 1 && seconds < START_SECONDS) {
          const c = this.chunks[this.chunks.length - 1 - keep++];
          seconds += c.data.length / 2 / c.rate;
        }
        if (this.playing) {
          this.fadingOut = true;
          this.oldChunks = this.chunks.length - keep;
        } else {
          this.drop(this.chunks.length - keep);
        }
      }
    };
  }

  // Drops the first `count` chunks (those queued before a flush); what came after them starts
  // again as a new start does.
  drop(count) {
    for (let i = 0; i < count && this.chunks.length; ++i) this.dropFirst();
    this.playing = false;
    this.fadingOut = false;
    this.gain = 0;
  }

  dropFirst() {
    const c = this.chunks.shift();
    this.queuedSeconds -= c.data.length / 2 / c.rate;
    if (!this.chunks.length) this.queuedSeconds = 0;  // no rounding left over
    this.position = 0;
  }

  // The machine time of the frame at the read position, or null without one.
  machineTime() {
    const c = this.chunks[0];
    if (!this.playing || this.fadingOut || !c || c.end === undefined) return null;
    return c.end - (c.data.length / 2 - this.position) / c.rate;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    if (++this.quanta % REPORT_QUANTA === 0) {
      this.port.postMessage({contextTime: currentTime, machine: this.machineTime()});
    }
    if (!this.playing && this.queuedSeconds >= START_SECONDS) {
      this.playing = true;
      this.gain = 0;
    }
    const step = 1 / (FADE_SECONDS * sampleRate);
    for (let i = 0; i < left.length; ++i) {
      const c = this.chunks[0];
      if (!this.playing || !c) {
        // Dry or stopped: from the last frame down to silence, never in one step.
        this.last[0] *= 1 - 8 * step;
        this.last[1] *= 1 - 8 * step;
        if (Math.abs(this.last[0]) < 1e-4 && Math.abs(this.last[1]) < 1e-4) this.last = [0, 0];
        left[i] = this.last[0];
        right[i] = this.last[1];
        this.playing = false;
        continue;
      }
      if (this.fadingOut) {
        this.gain -= step;
        if (this.gain <= 0) {
          this.drop(this.oldChunks);
          this.last = [0, 0];
          left[i] = right[i] = 0;
          continue;
        }
      } else if (this.gain < 1) {
        this.gain = Math.min(1, this.gain + step);
      }
      const frames = c.data.length / 2;
      const k = Math.floor(this.position);
      const f = this.position - k;
      // The sample after the last of a chunk is the first of the next.
      let nl = c.data[2 * k], nr = c.data[2 * k + 1];
      if (k + 1 < frames) {
        nl = c.data[2 * k + 2];
        nr = c.data[2 * k + 3];
      } else if (this.chunks.length > 1) {
        nl = this.chunks[1].data[0];
        nr = this.chunks[1].data[1];
      }
      left[i] = this.gain * (c.data[2 * k] + (nl - c.data[2 * k]) * f);
      right[i] = this.gain * (c.data[2 * k + 1] + (nr - c.data[2 * k + 1]) * f);
      this.last[0] = left[i];
      this.last[1] = right[i];
      this.position += c.rate / sampleRate;
      if (this.position >= frames) {
        this.position -= frames;
        this.chunks.shift();
        this.queuedSeconds -= frames / c.rate;
      }
    }
    return true;
  }
}

registerProcessor('vortane-card', CardPlayer);
