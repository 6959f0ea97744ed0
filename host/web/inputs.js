// Touch, gamepads and the system's media controls in the page. Each hands the viewer and the PC
// the very keys a keyboard would (the page's keyEvent), through the BIOS key buffer like any
// typed key, so what they do is recorded and replayed as typed keys are.
'use strict';

// `page`: module(), running() and program() as they are now, testProgram, the stage, keyEvent,
// and the viewer's controls (controls.js).
function VortaneInputs(page) {
  const controls = page.controls;
  const programNow = page.program;
  const C = controls.C;
  const control = controls.control;
  function pressKey(code, down, repeat) {
    if (!page.running() || !page.module() || page.testProgram) return -1;
    const number = page.keyEvent(code, 0, down, repeat);
    if (down && number >= 0) controls.show();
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
  const touchKeys = document.getElementById('touch-keys');
  const TOUCH_KEYS = {
    'reader': [['ArrowUp', '\u2191'], ['ArrowDown', '\u2193'], ['KeyG', 'G'], ['KeyB', 'B'],
               ['KeyN', 'N'], ['Escape', 'Esc']],
    'reader -poing': [['ArrowLeft', '\u2190'], ['ArrowRight', '\u2192'], ['Escape', 'Esc']],
  };
  TOUCH_KEYS['reader -bliep'] = TOUCH_KEYS['reader'];
  let touchSeen = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  function showTouchKeys() {
    const keys = page.running() && touchSeen ? TOUCH_KEYS[programNow()] : null;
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
  page.stage.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch') return;
    controls.tapStarts();
    if (!touchSeen) {
      touchSeen = true;
      showTouchKeys();
    }
    controls.show();
    if (programNow() === 'reader -poing') drag = {x: e.clientX, way: 0};
  });
  page.stage.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerType !== 'touch') return;
    const dx = e.clientX - drag.x;
    if (Math.abs(dx) < 12) return;
    const way = Math.sign(dx);
    if (way !== drag.way) tapKey(way < 0 ? 'ArrowLeft' : 'ArrowRight');
    drag = {x: e.clientX, way};
  });
  for (const end of ['pointerup', 'pointercancel']) {
    page.stage.addEventListener(end, () => {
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
    const paused = () => controls.state() && controls.state().paused;
    const actions = {
      play: () => { if (paused()) control(C.pause); },
      pause: () => { if (!paused()) control(C.pause); },
      seekbackward: () => control(C.back5),
      seekforward: () => control(C.on5),
      previoustrack: () => control(C.previousChapter),
      nexttrack: () => control(C.nextChapter),
      seekto: (details) => {
        const state = controls.state();
        if (!state || !(state.totalSeconds > 0)) return;
        const share = Math.min(1, Math.max(0, details.seekTime / state.totalSeconds));
        page.module()._vortane_seek(Math.max(1, Math.round(share * state.frames)), 0);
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
    const state = controls.state();
    if (!media || !state) return;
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

  return {
    // A run starts: its keys on the screen and its media controls.
    started() {
      startMediaSession();
      showTouchKeys();
    },
    // At each animation frame: the pads read, the media controls told the run's place.
    poll() {
      pollGamepads();
      updateMediaSession();
    },
    ended() {
      endMediaSession();
      showTouchKeys();
    },
  };
}
