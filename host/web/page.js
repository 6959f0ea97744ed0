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
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }
  $('fullscreen').addEventListener('click', toggleFullscreen);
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
      node.port.onmessage = (e) => {
        if (audio) audio.clock = e.data;
      };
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
      if (!soundRunning()) return;
      // Each chunk with the machine time of its end; a jump (a seek) fades the old place out.
      const end = module._vortane_seconds();
      if (Math.abs(end - (audio.end || 0) - samples.length / 2 / rate) > 0.05) {
        audio.node.port.postMessage({flush: true});
      }
      audio.end = end;
      audio.node.port.postMessage({data: samples, rate, end}, [samples.buffer]);
    },
    onOutput(text) {
      console.log(text);
    },
  };

  // How far the sound heard now stands behind the machine's time line, in ms, from the worklet's
  // reports and the context's output clock: the picture is shown that much later, so the two
  // are in step. While no sound plays the last lag holds, so the picture does not jump.
  let soundLag = 0;
  function soundLagMs(now) {
    const c = soundRunning() && audio.clock;
    if (!c || c.machine === null) return soundLag;
    const ctx = audio.context;
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : {};
    const heard = ts.performanceTime > 0 ? ts.contextTime + (now - ts.performanceTime) / 1000
        : ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0);
    const line = module._vortane_timeline(now);
    if (heard - c.contextTime > 0.1 || line < 0) return soundLag;
    // No more than the frames the module keeps waiting for it (a quarter of a second).
    soundLag = Math.max(0, Math.min(250, (line - c.machine - (heard - c.contextTime)) * 1000));
    stage.dataset.soundLag = soundLag.toFixed(1);  // for whoever measures the page
    return soundLag;
  }

  // Each animation frame shows the newest whole frame the machine had finished by the moment
  // whose sound is heard; the frame picker in the module decides which that is. What is drawn
  // now reaches the screen a refresh later, so with sound it is the frame of that moment.
  let lastDrawMs = 0, refreshMs = 1000 / 60;
  function draw(now) {
    if (!module) return;
    if (lastDrawMs) refreshMs += (Math.min(50, now - lastDrawMs) - refreshMs) / 16;
    lastDrawMs = now;
    const lag = soundLagMs(now);
    const number = module._vortane_refresh(lag > 0 ? now - lag + refreshMs : now);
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
             toStart: 10, fast: 15, slower: 16, normal: 17, fullScreen: 18, screenshot: 19};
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
  stage.addEventListener('pointermove', showControls);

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
    controlsBar.dataset.frame = state.frame;
    controlsBar.dataset.paused = state.paused ? '1' : '0';
    if (state.paused) controlsBar.hidden = false;
  }

  function control(number, value, released) {
    if (module && running) module._vortane_control(number, value || 0, released ? 1 : 0);
  }

  seekbar.addEventListener('click', (e) => {
    if (!viewerState || !viewerState.frames) return;
    const box = seekbar.getBoundingClientRect();
    const share = Math.min(1, Math.max(0, (e.clientX - box.left) / box.width));
    module._vortane_seek(Math.max(1, Math.round(share * viewerState.frames)), 0);
  });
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

  // A link's moment: #frame=3165 or #t=45.2 opens the next run there.
  function linkedStart() {
    const hash = new URLSearchParams(location.hash.slice(1));
    const frame = parseInt(hash.get('frame') || '', 10);
    const t = parseFloat(hash.get('t') || '');
    if (frame > 0) return {frame, seconds: 0};
    if (t >= 0) return {frame: 0, seconds: t};
    return null;
  }

  // A key of the viewer's, asked of the module: its control's number, or -1 for the PC's keys.
  function controlKey(code, modifiers, released) {
    const size = module.lengthBytesUTF8(code) + 1;
    const name = module._malloc(size);
    module.stringToUTF8(code, name, size);
    const number = module._vortane_control_key(name, modifiers, released ? 1 : 0);
    module._free(name);
    return number;
  }

  function modifiersOf(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
           (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
  }

  window.addEventListener('keyup', (e) => {
    if (!running || !module || testProgram) return;
    if (controlKey(e.code, modifiersOf(e), true) >= 0) e.preventDefault();
  });

  function animate(now) {
    draw(now);
    updateControls();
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

  // The key's name travels in the heap.
  function typeKey(code, modifiers) {
    const size = module.lengthBytesUTF8(code) + 1;
    const name = module._malloc(size);
    module.stringToUTF8(code, name, size);
    const known = module._vortane_key(name, modifiers);
    module._free(name);
    return known;
  }

  // Keys go to the PC while a program runs; F11 and Alt+Enter stay the page's own.
  window.addEventListener('keydown', (e) => {
    if (e.code === 'F11' || (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (!running || !module || testProgram) return;
    const modifiers = modifiersOf(e);
    // The viewer's keys first: they never reach the PC.
    const number = controlKey(e.code, modifiers, false);
    if (number >= 0) {
      e.preventDefault();
      if (number === C.quit) module._vortane_quit();
      if (number === C.overlay && !e.repeat) {
        controlsPinned = !controlsPinned;
        controlsBar.hidden = !controlsPinned;
      }
      if (number !== C.overlay) showControls();
      return;
    }
    if (typeKey(e.code, modifiers)) e.preventDefault();
  });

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
    if (start) module._vortane_start_at(start.frame, start.seconds);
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

  startButton.addEventListener('click', startLive);
  stopButton.addEventListener('click', () => {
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
    if (from > 0) module._vortane_start_at(from, 0);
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

  if (typeof createVortane !== 'function') {
    showMessage('vortane.js, the machine, did not load: it belongs in this folder beside ' +
                'index.html.');
    setStatus('');
    return;
  }
  hooks.onAbort = (what) => {
    showMessage('The machine stopped with an error: ' + what);
  };
  // The intro's art and the module come in one gzip file beside the page, inflated by the
  // browser and copied into the machine before the first run. A server that sent it inflated
  // already (naming it gzip in Content-Encoding) hands over the bytes themselves.
  async function loadData(m) {
    const response = await fetch('vortane-data.gz');
    if (!response.ok) throw new Error('vortane-data.gz: HTTP ' + response.status);
    let bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes[0] === 0x1f && bytes[1] === 0x8b) {
      const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      bytes = new Uint8Array(await new Response(inflated).arrayBuffer());
    }
    const at = m._malloc(bytes.length);
    m.HEAPU8.set(bytes, at);
    const taken = m._vortane_data(at, bytes.length);
    m._free(at);
    if (!taken) throw new Error('vortane-data.gz does not hold the intro\'s data');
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
    showMessage('The machine could not be loaded (' + e + '). Serve this folder over HTTP, for ' +
                'example with python3 -m http.server, and open the address it prints.');
    setStatus('');
  });
})();
