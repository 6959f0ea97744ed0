// The page around the machine: canvas, sound, keys, full screen, and the test mode.
//
// index.html            the live page: choose a program, Start (browsers allow sound only after
//                       a click), keys go to the PC, F11 / double-click / the button: full screen;
//                       the viewer's keys and the bar under the picture pause, step, seek and
//                       change the speed; #frame=N or #t=SECONDS opens the run there
// index.html?test=intro unpaced run writing the frame log into #log, as capture --frames-log
//   &keys=SCRIPT        capture's --keys script; &args=WORDS the reader's command line
//   &sound=1            the card's output too, measured into #log's data-sound
//   &from=N             only the frames from N on, as capture --from N
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const canvas = $('screen');
  const message = $('message');
  const status = $('status');
  const startButton = $('start');
  const stopButton = $('stop');
  const programChoice = $('program');
  const logElement = $('log');
  const textScreen = $('text-screen');
  const params = new URLSearchParams(location.search);
  const testProgram = params.get('test');
  if (testProgram) document.body.classList.add('test');
  let module = null;  // the machine, once loaded

  function showMessage(text) {
    message.textContent = text;
  }
  function setStatus(text) {
    status.textContent = text;
  }
  // What the page is doing while a program runs: running it, with or without sound, or paused.
  let runStatus = '';
  function showRunStatus() {
    if (!runStatus) return;
    if (document.hidden) {
      setStatus(runStatus + ': paused while the tab is hidden');
    } else {
      setStatus(soundProblem ? runStatus + ', ' + soundProblem : runStatus);
    }
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    showMessage('This browser cannot run WebAssembly, which the intro and the reader are built ' +
                'for. A current Firefox, Chrome or Edge can.');
    setStatus('');
    return;
  }
  // The machine sleeps between frames by setting its run aside until the browser has had its
  // turn, with WebAssembly's promise integration (JSPI).
  if (typeof WebAssembly.Suspending !== 'function' || typeof WebAssembly.promising !== 'function') {
    showMessage('This browser cannot pause WebAssembly between frames (it lacks WebAssembly ' +
                'JavaScript promise integration), which the machine needs to run in a page. A ' +
                'current Firefox, Chrome or Edge can.');
    setStatus('');
    return;
  }

  // --- the picture, placed and scaled as the live window does it ---
  //
  // sharp    the frame blown up by whole numbers with nearest-neighbour, then smoothed down the
  //          last fraction to the 4:3 picture: even pixels with one soft edge (the default)
  // nearest  nearest-neighbour straight to the 4:3 picture: some rows and columns wider
  // integer  every pixel a block of whole numbers, the blocks whose picture is nearest 4:3
  // square   square pixels: the mode's own size times a whole number
  // The canvas covers the picture in device pixels, so the browser shows it without scaling again.

  const context = canvas.getContext('2d', {alpha: false});
  const scalingChoice = $('scaling');
  const squareChoice = $('square');
  const frameCanvas = document.createElement('canvas');  // the frame at its own size
  const frameContext = frameCanvas.getContext('2d', {alpha: false});
  const blownUp = document.createElement('canvas');      // sharp's whole-number blow-up
  const blownUpContext = blownUp.getContext('2d', {alpha: false});
  let image = null;
  let haveFrame = false;
  let shownFrame = 0;
  const SCALINGS = ['sharp', 'nearest', 'integer'];

  function loadSettings() {
    try {
      const saved = JSON.parse(localStorage.getItem('vortane-picture') || '{}');
      if (SCALINGS.includes(saved.scaling)) scalingChoice.value = saved.scaling;
      squareChoice.checked = saved.square === true;
    } catch (e) {
      // A page without storage keeps the defaults.
    }
  }
  function saveSettings() {
    try {
      localStorage.setItem('vortane-picture', JSON.stringify(
          {scaling: scalingChoice.value, square: squareChoice.checked}));
    } catch (e) {
      // Not kept, but in force.
    }
  }

  // The picture's place in the stage, in device pixels: the module's rule once it is loaded.
  function pictureRect(frameWidth, frameHeight, width, height) {
    if (module) {
      const r = module._vortane_picture_rect(SCALINGS.indexOf(scalingChoice.value),
                                             squareChoice.checked ? 1 : 0, frameWidth,
                                             frameHeight, width, height) >> 2;
      return module.HEAP32.subarray(r, r + 4).slice();
    }
    let w = width, h = Math.floor(width * 3 / 4);
    if (h > height) {
      h = height;
      w = Math.floor(height * 4 / 3);
    }
    return [Math.floor((width - w) / 2), Math.floor((height - h) / 2), w, h];
  }

  function paint() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(stage.clientWidth * ratio);
    const height = Math.round(stage.clientHeight * ratio);
    const [x, y, w, h] = pictureRect(frameCanvas.width, frameCanvas.height, width, height);
    canvas.style.left = x / ratio + 'px';
    canvas.style.top = y / ratio + 'px';
    canvas.style.width = w / ratio + 'px';
    canvas.style.height = h / ratio + 'px';
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = Math.max(w, 1);
      canvas.height = Math.max(h, 1);
    }
    if (!haveFrame) {
      context.fillStyle = '#000';
      context.fillRect(0, 0, canvas.width, canvas.height);
      return;
    }
    const kx = Math.max(1, Math.ceil(w / frameCanvas.width));
    const ky = Math.max(1, Math.ceil(h / frameCanvas.height));
    const exact = kx * frameCanvas.width === w && ky * frameCanvas.height === h;
    if (scalingChoice.value === 'sharp' && !exact) {
      if (blownUp.width !== kx * frameCanvas.width || blownUp.height !== ky * frameCanvas.height) {
        blownUp.width = kx * frameCanvas.width;
        blownUp.height = ky * frameCanvas.height;
      }
      blownUpContext.imageSmoothingEnabled = false;
      blownUpContext.drawImage(frameCanvas, 0, 0, blownUp.width, blownUp.height);
      context.imageSmoothingEnabled = true;
      // The blow-up is less than twice the picture: a smoothing of the last fraction, as the live
      // window's linear filter does; the medium quality comes nearest capture's area average.
      context.imageSmoothingQuality = 'medium';
      context.drawImage(blownUp, 0, 0, w, h);
    } else {
      context.imageSmoothingEnabled = false;
      context.drawImage(frameCanvas, 0, 0, w, h);
    }
  }

  function layout() {
    paint();
  }
  new ResizeObserver(layout).observe(stage);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  loadSettings();
  for (const choice of [scalingChoice, squareChoice]) {
    choice.addEventListener('change', () => {
      saveSettings();
      paint();
      choice.blur();  // the keys go on to the PC
    });
  }
  layout();

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      // The whole page, so that the program's choice and Run again stay within reach.
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // The keys: the viewer's panel over the picture while a program runs, a line here before.
  $('help').addEventListener('click', () => {
    if (running) {
      control(C.help);
    } else {
      showMessage('Press Start, then F1 (or H in the intro) lists every key over the picture. ' +
                  'Space pauses, the arrows seek, Page Up and Page Down go by chapter, Esc ends.');
    }
    $('help').blur();  // the keys go on to the PC
  });
  stage.addEventListener('dblclick', toggleFullscreen);

  // --- sound: the card's output through an AudioWorklet ---

  // The browser may hold the sound back until the user clicks or types on the page (a Start
  // pressed by a script or an embedding page is not such a gesture): resume() then waits, without
  // failing, for as long as that takes. The run never waits for it longer than this.
  const SOUND_START_MS = 1000;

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
      ctx.addEventListener('statechange', () => {
        stage.dataset.audio = ctx.state;
        // Sound that starts late starts from what the machine makes next.
        if (ctx.state === 'running') node.port.postMessage({flush: true});
        if (ctx.state === 'running' && soundProblem && !document.hidden) {
          soundProblem = '';
          showRunStatus();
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
    if (audio && running && !soundRunning() && !document.hidden) audio.context.resume();
  }
  window.addEventListener('pointerdown', onGesture, true);
  window.addEventListener('keydown', onGesture, true);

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

  // --- the machine ---

  let running = false;
  // The test run's frame log, gathered as it comes and put into the page once at the end: a
  // log element that grows by thousands of lines would be laid out anew at every turn.
  let logChunks = [];
  let loggedFrames = 0;
  const hooks = {
    onLog(text) {
      logChunks.push(text);
      for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) ++loggedFrames;
      setStatus('Test run of ' + testProgram + ': frame ' + loggedFrames);
    },
    // The machine's own count of finished frames, for whoever watches the page (its test).
    onFrame(number) {
      stage.dataset.frames = number;
    },
    onAudio(samples, rate) {
      if (soundMeter) soundMeter.add(samples, rate);
      if (soundRunning()) audio.node.port.postMessage({data: samples, rate}, [samples.buffer]);
    },
    onOutput(text) {
      console.log(text);
    },
  };

  // Each animation frame shows the frame the frame picker in the module picks for it: the newest
  // whole frame the machine had finished by then. The module counts the pictures it hands out, so
  // a picture that is not the last one drawn is drawn.
  function draw(now) {
    if (!module) return;
    const number = module._vortane_refresh(now);
    if (!number || number === shownFrame) return;
    const width = module._vortane_frame_width();
    const height = module._vortane_frame_height();
    const pixels = module._vortane_frame_rgba();
    if (!pixels) return;
    if (frameCanvas.width !== width || frameCanvas.height !== height || !image) {
      frameCanvas.width = width;
      frameCanvas.height = height;
      image = frameContext.createImageData(width, height);
    }
    image.data.set(module.HEAPU8.subarray(pixels, pixels + width * height * 4));
    frameContext.putImageData(image, 0, 0);
    haveFrame = true;
    shownFrame = number;
    stage.dataset.mode = width + 'x' + height;
    paint();
  }

  // --- the viewer's controls: the same keys as the live window, the run's bar, buttons ---

  const controlsBar = $('controls');
  const seekbar = $('seekbar');
  const played = $('played');
  const timeText = $('time');
  // host::Control's numbers.
  const C = {quit: 0, help: 1, overlay: 2, pause: 3, step: 4, stepBack: 5, back5: 6, on5: 7,
             back1m: 8, on1m: 9, toStart: 10, previousChapter: 11, nextChapter: 12, fast: 15,
             slower: 16, normal: 17, fullScreen: 18, screenshot: 19};
  let viewerState = null;
  let marksFor = -1;
  let controlsPinned = false;  // the overlay key keeps them up
  let controlsTimer = 0;

  // Up for a moment, as the window's overlay is after a control; up all the time when pinned
  // or paused.
  function showControls() {
    if (!running || testProgram) return;
    controlsBar.hidden = false;
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(() => {
      if (!controlsPinned && !(viewerState && viewerState.paused)) controlsBar.hidden = true;
    }, 2000);
  }
  // The cursor goes with the bar, two seconds after the mouse stood still.
  let stillTimer = 0;
  stage.addEventListener('pointermove', () => {
    showControls();
    stage.classList.remove('still');
    clearTimeout(stillTimer);
    stillTimer = setTimeout(() => {
      if (running && controlsBar.hidden) stage.classList.add('still');
    }, 2000);
  });

  function clock(seconds) {
    const tenths = Math.round(Math.max(0, seconds) * 10);
    const m = Math.floor(tenths / 600);
    const s = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
    return m + ':' + s;
  }

  function updateControls() {
    if (!module || testProgram) return;
    const state = JSON.parse(module.UTF8ToString(module._vortane_state()));
    if (state.frame === undefined) return;
    viewerState = state;
    if (state.frames > 0) {
      played.style.width = Math.min(100, 100 * state.frame / state.frames) + '%';
      seekbar.setAttribute('aria-valuemax', String(state.frames));
      seekbar.setAttribute('aria-valuenow', String(state.frame));
      seekbar.setAttribute('aria-valuetext', clock(state.seconds) + ' of ' +
                           clock(state.totalSeconds) + ', frame ' + state.frame +
                           (state.chapter ? ', ' + state.chapter : ''));
      if (marksFor !== state.chapters.length) {
        seekbar.querySelectorAll('.mark').forEach((m) => m.remove());
        for (const c of state.chapters) {
          if (c.frame > state.frames) continue;
          const mark = document.createElement('div');
          mark.className = 'mark';
          mark.style.left = (100 * c.frame / state.frames) + '%';
          mark.title = c.name + ' (' + clock(c.seconds) + ')';
          seekbar.append(mark);
        }
        marksFor = state.chapters.length;
      }
    }
    const speed = state.paused ? 'paused' : state.fast ? 'fast' : state.slow > 1 ? '1/' + state.slow : '';
    timeText.textContent = clock(state.seconds) +
        (state.totalSeconds > 0 ? ' / ' + clock(state.totalSeconds) : '') + '  frame ' + state.frame +
        (state.frames > 0 ? ' / ' + state.frames : '') + '  ' + state.chapter + '  ' + speed;
    $('c-pause').textContent = state.paused ? '>' : '||';
    if (document.activeElement !== volume) volume.value = String(state.muted ? 0 : state.volume);
    controlsBar.dataset.frame = state.frame;
    controlsBar.dataset.paused = state.paused ? '1' : '0';
    if (state.paused) controlsBar.hidden = false;
  }

  function control(number, value, released) {
    if (module && running) module._vortane_control(number, value || 0, released ? 1 : 0);
  }

  // The bar: a click goes there, a drag scrubs along it, hovering says what lies under the
  // pointer; focused, it is a slider the arrows and Home/End move.
  const hoverLabel = $('hover');
  function shareAt(e) {
    const box = seekbar.getBoundingClientRect();
    return Math.min(1, Math.max(0, (e.clientX - box.left) / box.width));
  }
  function frameAt(share) {
    return Math.max(1, Math.round(share * viewerState.frames));
  }
  function describe(frame) {
    const s = viewerState;
    let chapter = '';
    for (const c of s.chapters) if (c.frame <= frame) chapter = c.name;
    return clock(s.totalSeconds * frame / s.frames) + '  frame ' + frame +
        (chapter ? '  ' + chapter : '');
  }
  let scrubbing = false;
  let scrubbedAt = 0;
  seekbar.addEventListener('pointerdown', (e) => {
    if (!viewerState || !viewerState.frames || !running) return;
    scrubbing = true;
    seekbar.setPointerCapture(e.pointerId);
    module._vortane_seek(frameAt(shareAt(e)), 0);
    scrubbedAt = performance.now();
  });
  seekbar.addEventListener('pointermove', (e) => {
    if (!viewerState || !viewerState.frames) return;
    const share = shareAt(e);
    hoverLabel.textContent = describe(frameAt(share));
    hoverLabel.hidden = false;
    const box = seekbar.getBoundingClientRect();
    const room = controlsBar.getBoundingClientRect();
    hoverLabel.style.left = Math.min(room.width - hoverLabel.offsetWidth,
                                     Math.max(0, box.left - room.left + share * box.width -
                                                     hoverLabel.offsetWidth / 2)) + 'px';
    // Scrubbing: a seek a moment, so each picture is shown on the way.
    if (scrubbing && performance.now() - scrubbedAt >= 100) {
      module._vortane_seek(frameAt(share), 0);
      scrubbedAt = performance.now();
    }
  });
  for (const end of ['pointerup', 'pointercancel']) {
    seekbar.addEventListener(end, (e) => {
      if (scrubbing && viewerState && viewerState.frames) module._vortane_seek(frameAt(shareAt(e)), 0);
      scrubbing = false;
    });
  }
  seekbar.addEventListener('pointerleave', () => {
    if (!scrubbing) hoverLabel.hidden = true;
  });
  seekbar.addEventListener('keydown', (e) => {
    const moves = {ArrowLeft: C.back5, ArrowRight: C.on5, ArrowDown: C.back5, ArrowUp: C.on5,
                   Home: C.toStart, PageUp: C.back1m, PageDown: C.on1m};
    if (e.code === 'End' && viewerState && viewerState.frames) {
      module._vortane_seek(viewerState.frames, 0);
    } else if (moves[e.code] !== undefined) {
      control(moves[e.code]);
    } else {
      return;
    }
    // The slider's keys are its own, whatever the program reads.
    e.preventDefault();
    e.stopPropagation();
  });
  // The sound's level, as the keys set it.
  const volume = $('volume');
  volume.addEventListener('input', () => {
    if (module && running) module._vortane_volume(parseInt(volume.value, 10));
  });
  volume.addEventListener('change', () => volume.blur());  // the keys go on to the PC

  // A click on the picture pauses or plays (a double click is full screen); the wheel moves 5 s.
  // On a touch screen the first tap only brings up the bar, as a phone's video player does; a
  // tap while it is up pauses or plays.
  let tapShowedBar = false;
  canvas.addEventListener('click', () => {
    if (!tapShowedBar) control(C.pause);
    tapShowedBar = false;
  });
  stage.addEventListener('wheel', (e) => {
    if (!running || testProgram || !e.deltaY) return;
    e.preventDefault();
    control(e.deltaY < 0 ? C.on5 : C.back5);
  }, {passive: false});
  const buttons = {'c-start': C.toStart, 'c-back': C.back5, 'c-stepback': C.stepBack,
                   'c-pause': C.pause, 'c-step': C.step, 'c-on': C.on5, 'c-slower': C.slower,
                   'c-normal': C.normal};
  for (const [id, number] of Object.entries(buttons)) {
    $(id).addEventListener('click', () => control(number));
  }
  // Fast forward lasts while the button is held.
  $('c-fast').addEventListener('pointerdown', () => control(C.fast, 0, false));
  for (const up of ['pointerup', 'pointerleave']) {
    $('c-fast').addEventListener(up, () => control(C.fast, 0, true));
  }
  $('c-link').addEventListener('click', () => {
    if (!viewerState) return;
    location.hash = 'frame=' + viewerState.frame;
    if (navigator.clipboard) navigator.clipboard.writeText(location.href).catch(() => {});
    setStatus('Link to frame ' + viewerState.frame + ' (' + clock(viewerState.seconds) + '): ' +
              location.href);
  });
  $('c-keys').addEventListener('click', () => {
    if (!module) return;
    const text = module.UTF8ToString(module._vortane_recording());
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    a.download = 'vortane-keys.txt';
    a.click();
    URL.revokeObjectURL(a.href);
  });

  // A link's moment opens the next run there, read as capture's --from reads a place:
  // #frame=3165, #t=45.2 or #t=1:05 (a minute and five seconds), #at=tunnel (a chapter).
  function linkedStart() {
    const hash = new URLSearchParams(location.hash.slice(1));
    const frame = hash.get('frame');
    if (frame && /^[0-9]+$/.test(frame)) return frame;
    const t = hash.get('t');
    if (t) return /[:s]/.test(t) ? t : t + 's';
    return hash.get('at');
  }

  function startPlace(place) {
    const size = module.lengthBytesUTF8(place) + 1;
    const at = module._malloc(size);
    module.stringToUTF8(place, at, size);
    module._vortane_start_place(at);
    module._free(at);
  }

  // A key pressed or let go, to the viewer's session: the viewer's control's number for one of
  // its keys, -2 for a key that went to the PC, -1 for one neither has. Its name travels in the
  // heap.
  function keyEvent(code, modifiers, down, repeat) {
    const size = module.lengthBytesUTF8(code) + 1;
    const name = module._malloc(size);
    module.stringToUTF8(code, name, size);
    const number = module._vortane_key(name, modifiers, down ? 1 : 0, repeat ? 1 : 0);
    module._free(name);
    return number;
  }

  function modifiersOf(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
           (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
  }

  window.addEventListener('keyup', (e) => {
    if (!running || !module || testProgram) return;
    if (keyEvent(e.code, modifiersOf(e), false, false) !== -1) e.preventDefault();
  });

  function animate(now) {
    draw(now);
    updateControls();
    pollGamepads();
    updateMediaSession();
    if (running) requestAnimationFrame(animate);
  }

  // A run: a promise of the program's exit code, the machine sleeping in it between frames. Its
  // words stay in the heap until it has ended.
  let runEntry = null;
  async function run(program, tail, test, keys, sound) {
    if (!runEntry) runEntry = module.promising(module._vortane_run_entry());
    const words = [program, tail, keys].map((text) => {
      const size = module.lengthBytesUTF8(text) + 1;
      const at = module._malloc(size);
      module.stringToUTF8(text, at, size);
      return at;
    });
    try {
      return await runEntry(words[0], words[1], test ? 1 : 0, words[2], sound ? 1 : 0);
    } finally {
      words.forEach((at) => module._free(at));
    }
  }

  function textDump() {
    return module.UTF8ToString(module._vortane_text_dump());
  }

  // Keys go to the PC while a program runs; F11 and Alt+Enter stay the page's own.
  window.addEventListener('keydown', (e) => {
    if (e.code === 'F11' || (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (!running || !module || testProgram) return;
    // The viewer's keys never reach the PC; the session tells them apart.
    const number = keyEvent(e.code, modifiersOf(e), true, e.repeat);
    if (number === -1) return;
    e.preventDefault();
    if (number === C.overlay && !e.repeat) {
      controlsPinned = !controlsPinned;
      controlsBar.hidden = !controlsPinned;
    } else if (number >= 0) {
      showControls();
    }
  });

  // --- touch, gamepads and the system's media keys ---
  //
  // Each hands the viewer and the PC the very keys a keyboard would (keyEvent), through the BIOS
  // key buffer like any typed key, so what they do is recorded and replayed as typed keys are.

  const programNow = () => programChoice.value;
  function pressKey(code, down, repeat) {
    if (!running || !module || testProgram) return -1;
    const number = keyEvent(code, 0, down, repeat);
    if (down && number >= 0) showControls();
    return number;
  }
  function tapKey(code) {
    pressKey(code, true, false);
    pressKey(code, false, false);
  }
  // A key held on the screen or a pad repeats as a keyboard's does: after half a second, 30 times
  // a second.
  function HeldKey(code) {
    let delay = 0, every = 0;
    this.down = () => {
      this.up(false);
      pressKey(code, true, false);
      delay = setTimeout(() => {
        every = setInterval(() => pressKey(code, true, true), 33);
      }, 500);
    };
    this.up = (release = true) => {
      clearTimeout(delay);
      clearInterval(every);
      if (release) pressKey(code, false, false);
    };
  }

  // On-screen keys, on a device that has touch only, for the programs that read keys: the reader's
  // arrows, status line switches and Esc, the game's Left, Right and Esc.
  const touchKeys = $('touch-keys');
  const TOUCH_KEYS = {
    'reader': [['ArrowUp', '\u2191'], ['ArrowDown', '\u2193'], ['KeyG', 'G'], ['KeyB', 'B'],
               ['KeyN', 'N'], ['Escape', 'Esc']],
    'reader -poing': [['ArrowLeft', '\u2190'], ['ArrowRight', '\u2192'], ['Escape', 'Esc']],
  };
  TOUCH_KEYS['reader -bliep'] = TOUCH_KEYS['reader'];
  let touchSeen = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  function showTouchKeys() {
    const keys = running && touchSeen ? TOUCH_KEYS[programNow()] : null;
    touchKeys.hidden = !keys;
    if (!keys || touchKeys.dataset.program === programNow()) return;
    touchKeys.dataset.program = programNow();
    touchKeys.replaceChildren();
    for (const [code, label] of keys) {
      const key = document.createElement('button');
      key.textContent = label;
      key.dataset.code = code;
      const held = new HeldKey(code);
      key.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        e.stopPropagation();
        key.setPointerCapture(e.pointerId);
        held.down();
      });
      for (const end of ['pointerup', 'pointercancel']) {
        key.addEventListener(end, (e) => {
          e.stopPropagation();
          held.up();
        });
      }
      key.addEventListener('click', (e) => e.stopPropagation());
      key.addEventListener('dblclick', (e) => e.stopPropagation());
      touchKeys.append(key);
    }
  }
  // A finger on the picture brings up the bar; in the game, dragging it left or right sends the
  // bat that way, one key a change of direction, as the arrows do.
  let drag = null;
  stage.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch') return;
    tapShowedBar = controlsBar.hidden;
    if (!touchSeen) {
      touchSeen = true;
      showTouchKeys();
    }
    showControls();
    if (programNow() === 'reader -poing') drag = {x: e.clientX, way: 0};
  });
  stage.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerType !== 'touch') return;
    const dx = e.clientX - drag.x;
    if (Math.abs(dx) < 12) return;
    const way = Math.sign(dx);
    if (way !== drag.way) tapKey(way < 0 ? 'ArrowLeft' : 'ArrowRight');
    drag = {x: e.clientX, way};
  });
  for (const end of ['pointerup', 'pointercancel']) {
    stage.addEventListener(end, () => {
      drag = null;
    });
  }

  // Gamepads (the standard layout): the d-pad and the left stick are the arrows, A is Space (Enter
  // in the reader), B is Esc, the shoulder buttons the intro's previous and next chapter. Read at
  // every animation frame, a button's press and release become a key's.
  const PAD_BUTTONS = {12: 'ArrowUp', 13: 'ArrowDown', 14: 'ArrowLeft', 15: 'ArrowRight',
                       1: 'Escape'};
  const padHeld = new Map();  // code -> HeldKey, while its button or stick is down
  function padCodes(pad) {
    const codes = new Set();
    const pressed = (i) => pad.buttons[i] && pad.buttons[i].pressed;
    for (const [i, code] of Object.entries(PAD_BUTTONS)) {
      if (pressed(+i)) codes.add(code);
    }
    const [x = 0, y = 0] = pad.axes;
    if (x < -0.5) codes.add('ArrowLeft');
    if (x > 0.5) codes.add('ArrowRight');
    if (y < -0.5) codes.add('ArrowUp');
    if (y > 0.5) codes.add('ArrowDown');
    if (pressed(0)) codes.add(programNow() === 'reader' ? 'Enter' : 'Space');
    if (programNow() === 'intro') {
      if (pressed(4)) codes.add('PageUp');
      if (pressed(5)) codes.add('PageDown');
    }
    return codes;
  }
  function pollGamepads() {
    if (!navigator.getGamepads) return;
    const codes = new Set();
    for (const pad of navigator.getGamepads()) {
      if (pad && pad.connected) padCodes(pad).forEach((c) => codes.add(c));
    }
    for (const [code, held] of padHeld) {
      if (!codes.has(code)) {
        held.up();
        padHeld.delete(code);
      }
    }
    for (const code of codes) {
      if (padHeld.has(code)) continue;
      const held = new HeldKey(code);
      padHeld.set(code, held);
      held.down();
    }
  }

  // The system's media controls (keyboard media keys, a lock screen, a headset): play and pause,
  // 5 s either way or to a moment, the previous and next chapter; the run's name, art and place.
  const media = navigator.mediaSession;
  let mediaShown = {paused: null, frame: -1, frames: -1};
  function startMediaSession() {
    if (!media || !window.MediaMetadata) return;
    media.metadata = new MediaMetadata({
      title: programNow() === 'intro' ? 'Vortane' : 'Vortane: ' + programNow(),
      artist: 'Tyndrel',
      album: 'Kelmora\'98',
      artwork: [{src: 'icon-192.png', sizes: '192x192', type: 'image/png'},
                {src: 'icon-512.png', sizes: '512x512', type: 'image/png'}],
    });
    const paused = () => viewerState && viewerState.paused;
    const actions = {
      play: () => { if (paused()) control(C.pause); },
      pause: () => { if (!paused()) control(C.pause); },
      seekbackward: () => control(C.back5),
      seekforward: () => control(C.on5),
      previoustrack: () => control(C.previousChapter),
      nexttrack: () => control(C.nextChapter),
      seekto: (details) => {
        if (!viewerState || !(viewerState.totalSeconds > 0)) return;
        const share = Math.min(1, Math.max(0, details.seekTime / viewerState.totalSeconds));
        module._vortane_seek(Math.max(1, Math.round(share * viewerState.frames)), 0);
      },
    };
    for (const [action, handler] of Object.entries(actions)) {
      try {
        media.setActionHandler(action, handler);
      } catch (e) {
        // an action this browser does not know
      }
    }
    mediaShown = {paused: null, frame: -1, frames: -1};
  }
  function updateMediaSession() {
    if (!media || !viewerState) return;
    const state = viewerState;
    if (state.paused !== mediaShown.paused) media.playbackState = state.paused ? 'paused' : 'playing';
    // The system moves its own position on between updates: told again only at a jump, a pause
    // or a new length.
    const expected = mediaShown.frame + (state.paused ? 0 : 1);
    if (media.setPositionState && state.totalSeconds > 0 &&
        (state.paused !== mediaShown.paused || state.frames !== mediaShown.frames ||
         Math.abs(state.frame - expected) > 35)) {
      media.setPositionState({duration: state.totalSeconds, playbackRate: 1,
                              position: Math.min(state.totalSeconds, Math.max(0, state.seconds))});
    }
    mediaShown = {paused: state.paused, frame: state.frame, frames: state.frames};
  }
  function endMediaSession() {
    if (media) media.playbackState = 'none';
  }

  // A hidden tab stops the machine and the sound together; both go on from where they were.
  function onVisibility() {
    if (!module || !running || testProgram) return;
    const hidden = document.hidden;
    module._vortane_pause(hidden ? 1 : 0);
    stage.dataset.paused = hidden ? '1' : '0';
    showRunStatus();
    if (!audio) return;
    if (hidden) {
      audio.context.suspend();
    } else {
      audio.node.port.postMessage({flush: true});
      audio.context.resume();
    }
  }
  document.addEventListener('visibilitychange', onVisibility);

  async function startLive() {
    const [program, ...words] = programChoice.value.split(' ');
    const tail = words.map((w) => ' ' + w).join('');
    startButton.disabled = true;
    startButton.hidden = true;
    stopButton.hidden = false;
    programChoice.disabled = true;
    showMessage('');
    runStatus = '';
    setStatus('Starting the sound for ' + programChoice.value + '\u2026');
    soundProblem = audio ? '' : await openAudio();
    if (audio) {
      audio.node.port.postMessage({flush: true});
      soundProblem = await startSound();
    }
    running = true;
    runStatus = 'Running ' + programChoice.value;
    showRunStatus();
    shownFrame = 0;
    marksFor = -1;
    const start = linkedStart();
    if (start) startPlace(start);
    startMediaSession();
    showTouchKeys();
    requestAnimationFrame(animate);
    if (document.hidden) module._vortane_pause(1);
    let code;
    try {
      // With a context, the card's output comes whether or not it plays yet: held sound starts
      // with the first click.
      code = await run(program, tail, false, '', audio !== null);
    } catch (e) {
      showMessage('The run failed: ' + e.message);
    }
    running = false;
    controlsBar.hidden = true;
    endMediaSession();
    showTouchKeys();
    runStatus = '';
    draw(performance.now());  // the final text screen, as the beam last showed it
    textScreen.textContent = textDump();
    setStatus(programChoice.value + ' ended' + (code ? ' with exit code ' + code : ''));
    startButton.textContent = 'Run again';
    startButton.disabled = false;
    startButton.hidden = false;
    stopButton.hidden = true;
    programChoice.disabled = false;
  }

  // Stop takes Start's place under the pointer: a double click on Start, or a second click
  // within a second, is not a Stop.
  const STOP_ARMS_MS = 1000;
  let startedAt = 0;
  startButton.addEventListener('click', () => {
    startedAt = performance.now();
    startLive();
  });
  stopButton.addEventListener('click', () => {
    if (performance.now() - startedAt < STOP_ARMS_MS) return;
    if (module && running) module._vortane_quit();
  });

  // The test mode: unpaced and silent, the frame log and the final text screen into the page.
  async function runTest() {
    const words = (params.get('args') || '').split(' ').filter((w) => w);
    const tail = words.map((w) => ' ' + w).join('');
    setStatus('Test run of ' + testProgram);
    logElement.hidden = false;
    const sound = params.get('sound') === '1';
    if (sound) soundMeter = new SoundMeter();
    // &from=N: the frames from N on, reached by running there headless, as capture --from N.
    const from = parseInt(params.get('from') || '', 10);
    if (from > 0) module._vortane_start_at(from);
    const started = performance.now();
    const code = await run(testProgram, tail, true, params.get('keys') || '', sound);
    // The run's own wall time, for the speed benchmark: loading the page is not part of it.
    logElement.dataset.runMs = String(performance.now() - started);
    logElement.textContent = logChunks.join('');
    logChunks = [];
    if (code < 0) {
      const why = module.UTF8ToString(module._vortane_error());
      showMessage('The test run was refused: ' + why);
      logElement.dataset.error = why;
      logElement.dataset.done = '1';
      return;
    }
    if (sound) {
      logElement.dataset.sound =
          JSON.stringify({...soundMeter.result(), runSeconds: module._vortane_seconds()});
    }
    textScreen.textContent = textDump();
    logElement.dataset.exit = String(code);
    logElement.dataset.done = '1';
    setStatus('Test run of ' + testProgram + ' done, exit code ' + code);
  }

  // A file of the page that the server did not give, in words: its HTTP status.
  function httpFailure(name, response) {
    return name + ': HTTP ' + response.status +
           (response.statusText ? ' ' + response.statusText : '') +
           (response.status === 404 ? ' (it belongs in this folder beside index.html)' : '');
  }
  // A page opened from the disk has no server to fetch its files from.
  const fromDisk = location.protocol === 'file:';
  const SERVE_ADVICE = 'Serve this folder over HTTP (for example with python3 -m http.server) ' +
                       'and open the address it prints.';

  if (typeof createVortane !== 'function') {
    setStatus('');
    if (fromDisk) {
      showMessage('The page cannot load its machine from the disk. ' + SERVE_ADVICE);
      return;
    }
    showMessage('vortane.js, the machine, did not load.');
    fetch('vortane.js', {method: 'HEAD', cache: 'no-store'}).then((response) => {
      showMessage(response.ok ? 'vortane.js, the machine, did not run: copy it again from the ' +
                                'build.' : httpFailure('vortane.js', response));
    }, () => {});
    return;
  }
  // Once loaded, a machine that stops with an error says so; a failure while loading is said by
  // the loader's own words below instead.
  hooks.onAbort = (what) => {
    if (module) showMessage('The machine stopped with an error: ' + String(what).split('. Build with')[0]);
  };
  // The intro's art and the module come in one gzip file beside the page, inflated by the
  // browser and copied into the machine before the first run. A server that sent it inflated
  // already (naming it gzip in Content-Encoding) hands over the bytes themselves.
  async function loadData(m) {
    const response = await fetch('vortane-data.gz');
    if (!response.ok) throw new Error(httpFailure('vortane-data.gz', response));
    let bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes[0] === 0x1f && bytes[1] === 0x8b) {
      try {
        const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
        bytes = new Uint8Array(await new Response(inflated).arrayBuffer());
      } catch (e) {
        throw new Error('vortane-data.gz is cut short or damaged (' + bytes.length +
                        ' bytes): copy it again from the build');
      }
    }
    const at = m._malloc(bytes.length);
    m.HEAPU8.set(bytes, at);
    const taken = m._vortane_data(at, bytes.length);
    m._free(at);
    if (!taken) {
      throw new Error('vortane-data.gz does not hold the intro\'s data: copy it again from the ' +
                      'build');
    }
    return m;
  }

  createVortane(hooks).then(loadData).then((m) => {
    module = m;
    if (testProgram) {
      runTest().catch((e) => {
        logElement.dataset.error = e.message;
        logElement.dataset.done = '1';
        showMessage('The test run failed: ' + e.message);
      });
      return;
    }
    setStatus('Ready: choose a program and press Start');
    startButton.disabled = false;
  }, (e) => {
    // The loader's own words when it has them; emscripten's abort text otherwise, without its
    // advice to the program's builder.
    const why = hooks.loadFailure || String(e && e.message || e).replace(/^Aborted\((.*)\)/s, '$1')
                                                            .split('. Build with')[0];
    showMessage(fromDisk ? 'The page cannot load its machine from the disk. ' + SERVE_ADVICE
                         : 'The machine could not be loaded: ' + why);
    setStatus('');
  });

  // Installed as an app, the page keeps its files for when the network is gone (sw.js). The test
  // mode measures the page as it runs from the server, so it keeps none.
  if (!testProgram && 'serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
})();
