// alert, confirm and Notification on the program's own dialogs and desktop notifications.
// Installed only into pages that hold the grant for them (the built-in pages): elsewhere the
// engine's own stay, since a confirm that answers with a promise would read as "yes" to every
// page written for the blocking one.
(function (window, invoke) {
'use strict';

const text = (value) => (value === undefined ? '' : String(value));

window.alert = function alert(message) {
  invoke('dialog.message', {message: text(message), ask: false}).catch(() => {});
};

// Answers with a promise of a boolean; closing the question answers false.
window.confirm = function confirm(message) {
  return invoke('dialog.message', {message: text(message), ask: true}).then(
      (answer) => answer === true, () => false);
};

class Notification {
  constructor(title, options) {
    const body = options && options.body !== undefined ? String(options.body) : '';
    this.title = String(title);
    this.body = body;
    this.onclick = null;
    this.onshow = null;
    this.onclose = null;
    this.onerror = null;
    invoke('notification.notify', {title: this.title, body}).catch(() => {});
  }
  close() {}
  static get permission() {
    return 'granted';
  }
  static requestPermission(callback) {
    if (typeof callback === 'function') callback('granted');
    return Promise.resolve('granted');
  }
}
window.Notification = Notification;
})
