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

// The loader's import and export names are shortened in a release build: the sleep is found by
// being the very function PageSleep (web_main.cpp), the run by its place in the function table.
Module['instantiateWasm'] = function(imports, receive) {
  for (const space of Object.values(imports)) {
    for (const name of Object.keys(space)) {
      if (space[name] === PageSleep) space[name] = new WebAssembly.Suspending(sleep);
    }
  }
  const whole = () => fetch(wasmBinaryFile, {credentials: 'same-origin'})
                          .then((response) => response.arrayBuffer())
                          .then((bytes) => WebAssembly.instantiate(bytes, imports));
  // Compiled as it arrives where the server names it application/wasm; taken whole otherwise.
  const compiled = typeof WebAssembly.instantiateStreaming === 'function'
      ? WebAssembly.instantiateStreaming(fetch(wasmBinaryFile, {credentials: 'same-origin'}),
                                         imports).catch(whole)
      : whole();
  compiled.then((result) => receive(result.instance, result.module), (e) => {
    err('vortane.wasm could not be started: ' + e);
    abort(e);
  });
  return {};  // the exports come through receive
};

// The entry at `pointer` (a function's place in the table) as a function that returns a promise
// of its result and may sleep meanwhile.
Module['promising'] = function(pointer) {
  return WebAssembly.promising(wasmTable.get(pointer));
};
