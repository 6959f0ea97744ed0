// The viewer's controls in the page: the bar over the bottom of the picture with the run and its
// chapters (a slider, clicked, dragged and hovered), its buttons, the sound's slider, the mouse
// over the picture, and the viewer's state as the module tells it. The controls themselves are
// the viewer's session's in the module, the same as the live window's.
'use strict';

// `page`: module() and running() as they are now, testProgram, the stage and its canvas, and
// setStatus for the status line.
function VortaneControls(page) {
  const $ = (id) => document.getElementById(id);
  const stage = page.stage;
  const canvas = page.canvas;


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
  let barTold = null;  // the bar's hidden state as the module last heard it

  // Up for a moment, as the window's overlay is after a control; up all the time when pinned
  // or paused.
  function showControls() {
    if (!page.running() || page.testProgram) return;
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
      if (page.running() && controlsBar.hidden) stage.classList.add('still');
    }, 2000);
  });

  function clock(seconds) {
    const tenths = Math.round(Math.max(0, seconds) * 10);
    const m = Math.floor(tenths / 600);
    const s = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
    return m + ':' + s;
  }

  function updateControls() {
    if (!page.module() || page.testProgram) return;
    const state = JSON.parse(page.module().UTF8ToString(page.module()._vortane_state()));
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
    // While this bar is up the canvas's overlay leaves out its own bar, which would lie under
    // it: one bar on the picture at a time.
    if (barTold !== controlsBar.hidden) {
      page.module()._vortane_page_bar(controlsBar.hidden ? 0 : 1);
      barTold = controlsBar.hidden;
    }
  }

  function control(number, value, released) {
    if (page.module() && page.running()) page.module()._vortane_control(number, value || 0, released ? 1 : 0);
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
    if (!viewerState || !viewerState.frames || !page.running()) return;
    scrubbing = true;
    seekbar.setPointerCapture(e.pointerId);
    page.module()._vortane_seek(frameAt(shareAt(e)), 0);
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
      page.module()._vortane_seek(frameAt(share), 0);
      scrubbedAt = performance.now();
    }
  });
  for (const end of ['pointerup', 'pointercancel']) {
    seekbar.addEventListener(end, (e) => {
      if (scrubbing && viewerState && viewerState.frames) page.module()._vortane_seek(frameAt(shareAt(e)), 0);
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
      page.module()._vortane_seek(viewerState.frames, 0);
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
    if (page.module() && page.running()) page.module()._vortane_volume(parseInt(volume.value, 10));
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
    if (!page.running() || page.testProgram || !e.deltaY) return;
    e.preventDefault();
    control(e.deltaY < 0 ? C.on5 : C.back5);
  }, {passive: false});
  const buttons = {'c-start': C.toStart, 'c-back': C.back5, 'c-pause': C.pause, 'c-on': C.on5,
                   'c-slower': C.slower, 'c-normal': C.normal};
  for (const [id, number] of Object.entries(buttons)) {
    $(id).addEventListener('click', () => control(number));
  }
  // A frame back or on goes on, a frame a refresh, while its button is held, as its key does; a
  // button pressed from the keyboard is one step.
  for (const [id, number] of [['c-stepback', C.stepBack], ['c-step', C.step]]) {
    let down = false;
    $(id).addEventListener('pointerdown', () => {
      down = true;
      control(number, 0, false);
    });
    for (const up of ['pointerup', 'pointerleave', 'pointercancel']) {
      $(id).addEventListener(up, () => {
        if (down) control(number, 0, true);
        down = false;
      });
    }
    $(id).addEventListener('click', (e) => {
      if (e.detail !== 0) return;
      control(number, 0, false);
      control(number, 0, true);
    });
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
    page.setStatus('Link to frame ' + viewerState.frame + ' (' + clock(viewerState.seconds) + '): ' +
              location.href);
  });
  $('c-keys').addEventListener('click', () => {
    if (!page.module()) return;
    const text = page.module().UTF8ToString(page.module()._vortane_recording());
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    a.download = 'vortane-keys.txt';
    a.click();
    URL.revokeObjectURL(a.href);
  });


  // A viewer's key taken (host::Control's number): the overlay key pins the bar, the others show
  // it for a moment.
  function keyTaken(number, repeat) {
    if (number === C.overlay && !repeat) {
      controlsPinned = !controlsPinned;
      controlsBar.hidden = !controlsPinned;
    } else if (number >= 0) {
      showControls();
    }
  }

  return {
    C,
    control,
    update: updateControls,
    keyTaken,
    show: showControls,
    // The viewer's state as the module last told it (null before a run).
    state: () => viewerState,
    // A finger comes down on the picture: a tap that follows only brings up a hidden bar.
    tapStarts() {
      tapShowedBar = controlsBar.hidden;
    },
    // A run starts: its chapters are marked anew.
    reset() {
      marksFor = -1;
      barTold = null;
    },
    // The run ended.
    hide() {
      controlsBar.hidden = true;
    },
  };
}
