// The page's picture: each animation frame the picture the module's frame picker chose, drawn on
// the canvas, placed and scaled as the live window does it, and full screen.
'use strict';

// `page`: module() as it is now, the stage and its canvas.
function VortanePicture(page) {
  const $ = (id) => document.getElementById(id);
  const stage = page.stage;
  const canvas = page.canvas;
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

  // The picture's place in the stage, in device pixels: the page.module()'s rule once it is loaded.
  function pictureRect(frameWidth, frameHeight, width, height) {
    if (page.module()) {
      const r = page.module()._vortane_picture_rect(SCALINGS.indexOf(scalingChoice.value),
                                             squareChoice.checked ? 1 : 0, frameWidth,
                                             frameHeight, width, height) >> 2;
      return page.module().HEAP32.subarray(r, r + 4).slice();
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
  stage.addEventListener('dblclick', toggleFullscreen);

  // Each animation frame shows the frame the frame picker in the page.module() picks for it: the newest
  // whole frame the machine had finished by then. The page.module() counts the pictures it hands out, so
  // a picture that is not the last one drawn is drawn.
  function draw(now) {
    if (!page.module()) return;
    const number = page.module()._vortane_refresh(now);
    if (!number || number === shownFrame) return;
    const width = page.module()._vortane_frame_width();
    const height = page.module()._vortane_frame_height();
    const pixels = page.module()._vortane_frame_rgba();
    if (!pixels) return;
    if (frameCanvas.width !== width || frameCanvas.height !== height || !image) {
      frameCanvas.width = width;
      frameCanvas.height = height;
      image = frameContext.createImageData(width, height);
    }
    image.data.set(page.module().HEAPU8.subarray(pixels, pixels + width * height * 4));
    frameContext.putImageData(image, 0, 0);
    haveFrame = true;
    shownFrame = number;
    stage.dataset.mode = width + 'x' + height;
    paint();
  }


  return {
    draw,
    paint,
    toggleFullscreen,
    // A run starts: the next picture is drawn whatever its count.
    reset() {
      shownFrame = 0;
    },
  };
}
