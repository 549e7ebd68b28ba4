// The one toast at the bottom of the page. A new toast replaces the one on screen and is shown for
// its own full time.
export const TOAST_MS = 2600;

export function createToast(node, timers) {
  let hideTimer = null;
  return function toast(message, isError = false) {
    node.textContent = message;
    node.classList.toggle("err", Boolean(isError));
    node.classList.add("show");
    if (hideTimer !== null) timers.clearTimeout(hideTimer);
    hideTimer = timers.setTimeout(() => {
      hideTimer = null;
      node.classList.remove("show");
    }, TOAST_MS);
  };
}
