// The sound card's output in the audio thread: chunks of interleaved stereo at the card's rate
// (44,100 Hz at 14 voices, lower with more), resampled by linear interpolation to the audio
// context's rate. The queue is kept short: playback starts once a little is buffered, an empty
// queue plays silence until it fills again, and a queue grown long (the machine ran ahead while
// the page was busy) is cut back to its newest part.
'use strict';

const START_SECONDS = 0.05;  // buffered before playing (again)
const MAX_SECONDS = 0.25;    // more than this is cut back to START_SECONDS

class CardPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // {data: Float32Array, rate}
    this.position = 0;  // in frames, within chunks[0]
    this.queuedSeconds = 0;
    this.playing = false;
    this.port.onmessage = (e) => {
      if (e.data.flush) {
        this.chunks = [];
        this.position = 0;
        this.queuedSeconds = 0;
        this.playing = false;
        return;
      }
      this.chunks.push(e.data);
      this.queuedSeconds += e.data.data.length / 2 / e.data.rate;
      if (this.queuedSeconds > MAX_SECONDS) {
        while (this.queuedSeconds > START_SECONDS && this.chunks.length > 1) this.dropFirst();
      }
    };
  }

  dropFirst() {
    const c = this.chunks.shift();
    this.queuedSeconds -= c.data.length / 2 / c.rate;
    this.position = 0;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    if (!this.playing && this.queuedSeconds >= START_SECONDS) this.playing = true;
    for (let i = 0; i < left.length; ++i) {
      const c = this.chunks[0];
      if (!this.playing || !c) {
        left[i] = right[i] = 0;
        this.playing = false;
        continue;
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
      left[i] = c.data[2 * k] + (nl - c.data[2 * k]) * f;
      right[i] = c.data[2 * k + 1] + (nr - c.data[2 * k + 1]) * f;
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
