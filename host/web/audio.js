// The sound card's output in the audio thread: chunks of interleaved stereo at the card's rate
// (44,100 Hz at 14 voices, lower with more), resampled by linear interpolation to the audio
// context's rate. The page paces its machine by what this processor reports, so the queue stays
// a little over START_SECONDS long; nothing handed in is dropped, but for a queue grown past
// MAX_SECONDS while playing (the page was busy and caught up) or past LONGEST_SECONDS before
// playing starts, which lose their oldest part through a fade. Playback starts once a little is
// buffered, and every start and stop fades over a few milliseconds instead of cutting the wave:
// a flush (a seek) fades what plays and drops the rest, an end mark (a pause) fades the last
// few milliseconds of what is queued, and a queue that runs dry decays from its last frame.
//
// Each chunk carries the machine time (seconds) of its first frame and the stretch of sound it
// belongs to; every few render quanta the processor tells the page the context time of the
// quantum it renders, the stretch and machine time at its read position, and whether it plays,
// so that the page can pace the machine and show the frame whose sound is heard.
'use strict';

const START_SECONDS = 0.05;   // buffered before playing (again)
const MAX_SECONDS = 0.25;     // more than this while playing is cut back to START_SECONDS
const LONGEST_SECONDS = 1.0;  // more than this before playing is cut back to it
const FADE_SECONDS = 0.004;   // every start and stop
const REPORT_QUANTA = 4;      // about 11 ms at 48 kHz

class CardPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // {data: Float32Array, rate, start, stretch, last}
    this.position = 0;  // in frames, within chunks[0]
    this.queuedSeconds = 0;
    this.playing = false;
    this.gain = 0;        // the fade's level, 0..1
    this.fadingOut = false;  // a flush: fade to silence, then drop what was queued before it
    this.oldChunks = 0;
    this.last = [0, 0];   // the last frame given, where a dry queue decays from
    this.quanta = 0;
    this.lastEnd = null;  // the machine time and stretch of the end of the last frame played
    this.lastStretch = 0;
    this.port.onmessage = (e) => {
      if (e.data.end) {
        // The stretch ends with what is queued: its last few milliseconds fade out.
        if (this.chunks.length) this.chunks[this.chunks.length - 1].last = true;
        return;
      }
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
      const limit = this.playing ? MAX_SECONDS : LONGEST_SECONDS;
      if (this.queuedSeconds > limit && !this.fadingOut) {
        // The old part goes after a fade, unless nothing plays yet.
        if (this.playing) {
          this.fadingOut = true;
          this.oldChunks = -1;  // all but the newest START_SECONDS once the fade is done
        } else {
          this.drop(this.chunks.length - this.newest(LONGEST_SECONDS));
        }
      }
    };
  }

  // How many of the newest chunks hold `seconds` at least (all but the first, at most).
  newest(seconds) {
    let keep = 0, held = 0;
    while (keep < this.chunks.length - 1 && held < seconds) {
      const c = this.chunks[this.chunks.length - 1 - keep++];
      held += c.data.length / 2 / c.rate;
    }
    return keep;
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

  // What the page learns: the context time of the quantum about to be rendered, the stretch and
  // the machine time of the frame at the read position (of the end of the last frame played
  // while nothing is queued; null before any), and whether it plays.
  report() {
    const c = this.chunks[0];
    const at = c && c.start !== undefined ? c.start + this.position / c.rate : null;
    return {contextTime: currentTime, stretch: c ? c.stretch : this.lastStretch,
            position: c ? at : this.lastEnd, playing: this.playing && !!c};
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    if (++this.quanta % REPORT_QUANTA === 0) {
      this.port.postMessage(this.report());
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
          this.drop(this.oldChunks < 0 ? this.chunks.length - this.newest(START_SECONDS)
                                       : this.oldChunks);
          this.last = [0, 0];
          left[i] = right[i] = 0;
          continue;
        }
      } else if (this.gain < 1) {
        this.gain = Math.min(1, this.gain + step);
      }
      const frames = c.data.length / 2;
      // The end of a stretch fades out over its last few milliseconds.
      const level = c.last ? Math.min(this.gain, (frames - this.position) / c.rate / FADE_SECONDS)
                           : this.gain;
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
      left[i] = level * (c.data[2 * k] + (nl - c.data[2 * k]) * f);
      right[i] = level * (c.data[2 * k + 1] + (nr - c.data[2 * k + 1]) * f);
      this.last[0] = left[i];
      this.last[1] = right[i];
      this.position += c.rate / sampleRate;
      if (this.position >= frames) {
        this.position -= frames;
        this.chunks.shift();
        this.queuedSeconds -= frames / c.rate;
        if (c.start !== undefined) this.lastEnd = c.start + frames / c.rate;
        this.lastStretch = c.stretch;
        // What follows an end starts as a new start does, with a fade in.
        if (c.last) this.gain = 0;
      }
    }
    return true;
  }
}

registerProcessor('vortane-card', CardPlayer);
