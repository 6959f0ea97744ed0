// Put before the machine's loader (emcc --pre-js): the run sleeps through WebAssembly's promise
// integration (JSPI). The page's sleep import becomes a Suspending one, so a call to it sets the
// whole run aside, wasm stack and all, until its promise settles and the browser has had its turn;
// no function needs instrumenting for that, and the run goes on as plain code between sleeps.
//
// The sleep can be entered only from a call made through Module.promising: a run started any
// other way traps at its first sleep, as does one with a JavaScript frame between the entry and
// the sleep (which is why C++ exceptions are WebAssembly's own, not JavaScript's).

// A sleep of `ms` milliseconds. One of none is a turn of the browser's event loop: a message to
// ourselves, since a timer set from a timer's own turn waits 4 ms at least.
const turns = new MessageChannel();
const turnsWaiting = [];
turns.port1.onmessage = () => turnsWaiting.shift()();
function sleep(ms) {
  return new Promise((resolve) => {
    if (ms > 0) {
      setTimeout(resolve, ms);
    } else {
      turnsWaiting.push(resolve);
      turns.port2.postMessage(0);
    }
  });
}

// A file of the page that could not be had, in words for the page's reader.
class LoadFailure extends Error {}
function HttpFailure(name, response) {
  return name + ': HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : '') +
         (response.status === 404 ? ' (it belongs in this folder beside index.html)' : '');
}

// The loader's import and export names are shortened in a release build: the sleep is found by
// being the very function PageSleep (web_main.cpp), the run by its place in the function table.
Module['instantiateWasm'] = function(imports, receive) {
  for (const space of Object.values(imports)) {
    for (const name of Object.keys(space)) {
      if (space[name] === PageSleep) space[name] = new WebAssembly.Suspending(sleep);
    }
  }
  // The program comes gzip-compressed (vortane.wasm.gz, less than half the bytes) and is
  // inflated by the browser itself, as the data file is; a server that sent it inflated already
  // (naming gzip in Content-Encoding) hands over the program as it is. The file is checked before
  // it is compiled, so that a missing or damaged one is named for what it is: an HTTP status, a
  // page sent in its place, or a file cut short.
  const name = 'vortane.wasm.gz';
  const cut = (bytes) => new LoadFailure(name + ' is cut short or damaged (' + bytes.length +
                                         ' bytes): copy it again from the build');
  const compiled = fetch(wasmBinaryFile + '.gz', {credentials: 'same-origin'}).then((response) => {
    if (!response.ok) throw new LoadFailure(HttpFailure(name, response));
    return response.arrayBuffer();
  }).then((buffer) => {
    const bytes = new Uint8Array(buffer);
    if (bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
    const inflated = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(inflated).arrayBuffer().then((b) => new Uint8Array(b), () => {
      throw cut(bytes);
    });
  }).then((bytes) => {
    if (bytes.length < 4 || bytes[0] !== 0 || bytes[1] !== 0x61 || bytes[2] !== 0x73 ||
        bytes[3] !== 0x6d) {
      throw new LoadFailure(name + ' is not the machine\'s program (the server sent ' +
                            bytes.length + ' bytes of something else): copy it again from the ' +
                            'build');
    }
    if (!WebAssembly.validate(bytes)) throw cut(bytes);
    return WebAssembly.instantiate(bytes, imports);
  });
  compiled.then((result) => receive(result.instance, result.module), (e) => {
    Module['loadFailure'] = e instanceof LoadFailure
        ? e.message : 'vortane.wasm could not be started (' + e.message + ')';
    abort(Module['loadFailure']);
  });
  return {};  // the exports come through receive
};

// The entry at `pointer` (a function's place in the table) as a function that returns a promise
// of its result and may sleep meanwhile.
Module['promising'] = function(pointer) {
  return WebAssembly.promising(wasmTable.get(pointer));
};
