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
      const soundProblem = soundOut.problem();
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

  // --- sound: the card's output through an AudioWorklet (sound.js) ---

  const soundOut = VortaneSound({module: () => module, running: () => running, stage,
                                showRunStatus});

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
      return soundOut.onAudio(samples, rate, start, stretch);
    },
    // The sound stops: a cut fades what plays and drops the rest, a stop fades its end.
    onSoundStops(cut) {
      soundOut.onSoundStops(cut);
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
    soundOut.measureOffset(seen);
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
    soundOut.hidden(hidden);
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
    await soundOut.start();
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
      code = await run(program, tail, false, '', soundOut.present());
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
    const soundMeter = sound ? soundOut.meter() : null;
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
