// The page side of the bridge. Injected before any script of the page runs: into every frame of
// every page without a pass, and once more into the top frame of built-in pages with the pass
// that lets their calls through the gate.
(function() {
'use strict';
const pass = '@PASS@' || null;
const handlers = window.webkit && window.webkit.messageHandlers;
const channel = handlers && handlers.quevra;
const post = channel ? channel.postMessage.bind(channel) : null;

function invoke(command, args) {
  if (!post) return Promise.reject('the bridge is not available');
  let sent;
  try {
    sent = post({command: String(command), args: args == null ? {} : args, pass});
  } catch (error) {
    return Promise.reject(String(error && error.message ? error.message : error));
  }
  return sent.then((reply) => {
    if (reply && reply.ok === true) return reply.value;
    throw reply && typeof reply.error === 'string' ? reply.error : 'invalid reply from the bridge';
  });
}

const call = (command) => (args) => invoke(command, args);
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
})();
