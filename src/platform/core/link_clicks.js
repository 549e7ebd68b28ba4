// Link clicks that leave the window: installed into a page that may use the opener, it hands a
// click on a link meant for another window (target _blank, or Ctrl or Shift held) to the system's
// default handler instead of letting the engine open it. Called with the page's window and the
// opener's open-URL call; returns the decision alone, for tests.
(function (window, openUrl) {
'use strict';

const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

// The first `a` along the composed path, so that links inside shadow roots count too.
function linkOf(event) {
  const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  for (const node of path) {
    if (node && node.localName === 'a' && typeof node.getAttribute === 'function') return node;
  }
  return null;
}

// The absolute URL to hand to the system for this click, or null when the page keeps the click.
function urlToOpen(event) {
  if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return null;
  const link = linkOf(event);
  if (!link) return null;
  const href = link.getAttribute('href');
  if (!href) return null;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
  let url;
  try {
    url = new URL(link.href);
  } catch (_) {
    return null;
  }
  return SCHEMES.has(url.protocol) ? url.href : null;
}

// Bubbling at the window, the last stop, so that every handler of the page has had its say.
window.addEventListener('click', (event) => {
  const url = urlToOpen(event);
  if (url === null) return;
  event.preventDefault();
  Promise.resolve(openUrl(url)).catch(() => {});
});

return urlToOpen;
})
