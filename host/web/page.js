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

  // --- the picture (picture.js) ---

  const picture = VortanePicture({module: () => module, stage, canvas});
  const toggleFullscreen = picture.toggleFullscreen;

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
      node.port.onmessage = (e) => onSoundReport(e.data);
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
    const frameSeconds = module._vortane_frame_seconds();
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
    onOutput(text) {
      console.log(text);
    },
  };

  // --- the viewer's controls (controls.js) ---

  const controls = VortaneControls({module: () => module, running: () => running, testProgram,
                                    stage, canvas, setStatus});
  // The keys: the viewer's panel over the picture while a program runs, a line here before.
  $('help').addEventListener('click', () => {
    if (running) {
      controls.control(controls.C.help);
    } else {
      showMessage('Press Start, then F1 (or H in the intro) lists every key over the picture. ' +
                  'Space pauses, the arrows seek, Page Up and Page Down go by chapter, Esc ends.');
    }
    $('help').blur();  // the keys go on to the PC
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

  // The viewer's keys held down: a step or a rewind goes on while its key is down, so a key let
  // go while the page had no focus (which sends no keyup) is let go when the focus goes.
  const viewerKeysDown = new Set();
  window.addEventListener('keyup', (e) => {
    viewerKeysDown.delete(e.code);
    if (!running || !module || testProgram) return;
    if (keyEvent(e.code, modifiersOf(e), false, false) !== -1) e.preventDefault();
  });
  window.addEventListener('blur', () => {
    if (running && module && !testProgram) {
      for (const code of viewerKeysDown) keyEvent(code, 0, false, false);
    }
    viewerKeysDown.clear();
  });

  // What is drawn at an animation frame reaches the screen at the display's next refresh and
  // stays there for one, so the picture is chosen for the middle of that refresh; the refresh's
  // length is measured from the animation frames.
  let lastAnimationMs = 0, refreshMs = 1000 / 60;
  function animate(now) {
    if (lastAnimationMs) refreshMs += (Math.min(50, now - lastAnimationMs) - refreshMs) / 16;
    lastAnimationMs = now;
    const seen = now + 1.5 * refreshMs;
    picture.draw(seen);
    if (audio) measureOffset(seen);
    controls.update();
    inputs.poll();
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
    if (number >= 0) viewerKeysDown.add(e.code);
    e.preventDefault();
    controls.keyTaken(number, e.repeat);
  });

  // --- touch, gamepads and the system's media keys (inputs.js) ---

  const inputs = VortaneInputs({module: () => module, running: () => running, testProgram, stage,
                                program: () => programChoice.value, keyEvent, controls});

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
    picture.reset();
    controls.reset();
    const start = linkedStart();
    if (start) startPlace(start);
    inputs.started();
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
    controls.hide();
    inputs.ended();
    runStatus = '';
    picture.draw(performance.now());  // the final text screen, as the beam last showed it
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

  // The machine and its data loaded, or a line saying what is wrong (load.js); then the test
  // run, or Start.
  VortaneLoad({hooks, testProgram, showMessage, setStatus, module: () => module}).then((m) => {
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
  }, () => {});
})();
