// The page side of the bridge: window.__QUEVRA__, with invoke(command, args) and the facilities'
// page-side interfaces. Every backend injects this same function before any script of a page
// runs, calling it with its own transport (post: message -> promise of the reply text, or null
// where the page cannot reach the bridge) and with the pass (a built-in page's top frame) or null.
// A message is one string: the pass (empty without one), the command name and the arguments' JSON
// text, joined by line feeds.
(function (post, pass) {
'use strict';

// Arguments nested deeper than this are refused on the page, before anything is sent.
const MAX_DEPTH = 64;

const isPlainObject = (value) => {
  const proto = Object.getPrototypeOf(value);
  // Object.prototype of any realm (a frame's objects have their own), or none at all.
  return proto === null || Object.getPrototypeOf(proto) === null;
};

// Strings, booleans, null and finite numbers: checked inline, since wide objects hold mostly these.
const isPlainScalar = (value) =>
  typeof value === 'string' || typeof value === 'boolean' || value === null ||
  (typeof value === 'number' && Number.isFinite(value));

// Why `value` is not plain JSON data, or null when it is. Members that are undefined are left out,
// as JSON leaves them out; anywhere else undefined is refused.
function problemWith(value, depth, ancestors) {
  if (isPlainScalar(value)) return null;
  switch (typeof value) {
    case 'number':
      return `${value} is not a finite number`;
    case 'bigint':
      return 'a BigInt is not JSON data';
    case 'symbol':
      return 'a Symbol is not JSON data';
    case 'function':
      return 'a function is not JSON data';
    case 'undefined':
      return 'undefined is not JSON data';
  }
  if (depth >= MAX_DEPTH) return `nested deeper than ${MAX_DEPTH} levels`;
  if (ancestors.includes(value)) return 'the arguments contain themselves (a cycle)';
  const array = Array.isArray(value);
  if (!array && !isPlainObject(value)) {
    return `${Object.prototype.toString.call(value)} is not a plain object`;
  }
  if (!array && Object.getOwnPropertySymbols(value).length > 0) {
    return 'a Symbol key is not JSON data';
  }
  // Object.values is by far the quickest way through a wide object in this engine.
  const members = array ? value : Object.values(value);
  ancestors.push(value);
  try {
    for (let i = 0; i < members.length; i++) {
      const member = members[i];
      if (isPlainScalar(member) || (member === undefined && !array)) continue;
      const problem = problemWith(member, depth + 1, ancestors);
      if (problem) return problem;
    }
  } finally {
    ancestors.pop();
  }
  return null;
}

const messageOf = (error) => String(error && error.message ? error.message : error);

// What every message of this page begins with: its pass, if it has one.
const head = (pass === null ? '' : pass) + '\n';

function invoke(command, args) {
  if (!post) return Promise.reject('the bridge is not available');
  const name = String(command);
  const data = args == null ? {} : args;
  let text;
  try {
    const problem = problemWith(data, 0, []);
    if (problem) return Promise.reject(`invalid args for command \`${name}\`: ${problem}`);
    text = JSON.stringify(data);
  } catch (error) {
    return Promise.reject(`invalid args for command \`${name}\`: ${messageOf(error)}`);
  }
  let sent;
  try {
    // One string (see split_call_text on the native side): the pass, the name, the arguments.
    sent = post(head + name + '\n' + text);
  } catch (error) {
    return Promise.reject(messageOf(error));
  }
  return Promise.resolve(sent).then((reply) => {
    let envelope;
    try {
      envelope = JSON.parse(reply);
    } catch (_) {
      throw 'invalid reply from the bridge';
    }
    if (envelope && envelope.ok === true) return envelope.value;
    throw envelope && typeof envelope.error === 'string' ? envelope.error
                                                         : 'invalid reply from the bridge';
  });
}

const call = (command) => (args) => invoke(command, args);

// The updater: check() gives null or an update whose methods name it by its resource id. Download
// progress arrives from the native side through __QUEVRA_UPDATE_EVENT__, for the update whose
// download this page started.
const updateListeners = new Map();
const done = () => undefined;
function makeUpdate({rid, ...found}) {
  const withEvents = (command, onEvent) => {
    if (typeof onEvent === 'function') updateListeners.set(rid, onEvent);
    return invoke(command, {rid}).then(done).finally(() => updateListeners.delete(rid));
  };
  return Object.freeze({
    ...found,
    download: (onEvent) => withEvents('updater.download', onEvent),
    install: () => invoke('updater.install', {rid}).then(done),
    downloadAndInstall: (onEvent) => withEvents('updater.download_and_install', onEvent),
    close: () => invoke('resources.close', {rid}).then(done),
  });
}
const updater = Object.freeze({
  check: (options) =>
    invoke('updater.check', options == null ? {} : options)
        .then((found) => (found === null ? null : makeUpdate(found))),
});
try {
  Object.defineProperty(window, '__QUEVRA_UPDATE_EVENT__', {
    value: (rid, event) => {
      const listener = updateListeners.get(rid);
      if (listener) listener(event);
    },
    enumerable: false,
    writable: false,
    configurable: pass === null,
  });
} catch (_) {
  // Already defined by the built-in page's own copy.
}

const api = Object.freeze({
  invoke,
  window: Object.freeze({
    show: call('window.show'),
    hide: call('window.hide'),
    setFocus: call('window.set_focus'),
    unminimize: call('window.unminimize'),
    setFullscreen: (fullscreen) => invoke('window.set_fullscreen', {fullscreen}),
    isVisible: call('window.is_visible'),
    isFullscreen: call('window.is_fullscreen'),
    isMinimized: call('window.is_minimized'),
    isMaximized: call('window.is_maximized'),
    isFocused: call('window.is_focused'),
    title: call('window.title'),
    innerSize: call('window.inner_size'),
    scaleFactor: call('window.scale_factor'),
  }),
  opener: Object.freeze({openUrl: (url) => invoke('opener.open_url', {url})}),
  app: Object.freeze({
    getName: call('app.name'),
    getVersion: call('app.version'),
    getIdentifier: call('app.identifier'),
  }),
  updater,
});

try {
  Object.defineProperty(window, '__QUEVRA__', {
    value: api,
    enumerable: false,
    writable: false,
    // The copy with the pass replaces the one without; after that the page cannot swap it.
    configurable: pass === null,
  });
} catch (_) {
  // Already defined for good by the built-in page's own copy.
}
})
