// The offline page (error.html) is shown when the web app cannot be reached. It goes back to the web
// app when the user asks for it, or by itself when the system reports the network is back.

// The one retry behind both triggers: disable the button, show the spinner, navigate to the web app
// (an ordinary navigation, with a history entry). Once under way, further triggers do nothing;
// nothing re-enables the button, since the navigation leaves the page behind.
export function createRetry({ button, spinner, location, homeUrl }) {
  return function retry() {
    if (button.disabled) return;
    button.disabled = true;
    spinner.hidden = false;
    location.assign(homeUrl);
  };
}

// Wires the page: the #retry button's click and the window's "online" event both retry.
export function startOfflinePage({ window, document, homeUrl }) {
  const button = document.getElementById("retry");
  const spinner = document.getElementById("spinner");
  const retry = createRetry({ button, spinner, location: window.location, homeUrl });
  button.addEventListener("click", retry);
  window.addEventListener("online", retry);
  // Back from the history, the engine may restore the page as it was left, mid-retry; a visit
  // always starts with the button enabled and the spinner hidden.
  window.addEventListener("pageshow", (event) => {
    if (!event.persisted) return;
    button.disabled = false;
    spinner.hidden = true;
  });
  return retry;
}
