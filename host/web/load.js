// Loading the machine (vortane.js and its vortane.wasm.gz) and its data file (vortane-data.gz),
// and saying in plain words what is wrong when a file is missing, cut short or something else.
// Installed as an app, the page also keeps its files for when the network is gone (sw.js).
'use strict';

// `page`: the machine's hooks, testProgram, showMessage and setStatus, and module() as it is now.
// A promise of the loaded machine; it is refused, with the page told why, when it cannot load.
function VortaneLoad(page) {
  const {hooks, showMessage, setStatus} = page;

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
    } else {
      showMessage('vortane.js, the machine, did not load.');
      fetch('vortane.js', {method: 'HEAD', cache: 'no-store'}).then((response) => {
        showMessage(response.ok ? 'vortane.js, the machine, did not run: copy it again from ' +
                                  'the build.' : httpFailure('vortane.js', response));
      }, () => {});
    }
    return Promise.reject(new Error('no vortane.js'));
  }
  // Once loaded, a machine that stops with an error says so; a failure while loading is said by
  // the loader's own words below instead.
  hooks.onAbort = (what) => {
    if (page.module()) {
      showMessage('The machine stopped with an error: ' + String(what).split('. Build with')[0]);
    }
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

  // Installed as an app, the page keeps its files for when the network is gone (sw.js). The test
  // mode measures the page as it runs from the server, so it keeps none.
  if (!page.testProgram && 'serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  return createVortane(hooks).then(loadData).catch((e) => {
    // The loader's own words when it has them; emscripten's abort text otherwise, without its
    // advice to the program's builder.
    const why = hooks.loadFailure || String(e && e.message || e).replace(/^Aborted\((.*)\)/s, '$1')
                                                            .split('. Build with')[0];
    showMessage(fromDisk ? 'The page cannot load its machine from the disk. ' + SERVE_ADVICE
                         : 'The machine could not be loaded: ' + why);
    setStatus('');
    throw e;
  });
}
