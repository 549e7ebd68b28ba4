// The dialog in which the user gives the gateway key and, optionally, another gateway address. It
// says whether a key is saved (never the key itself) and can forget it.
import { errorText } from "../bridge/native.js";

export const KEY_SAVED = "Ключ сохранён на этом компьютере. Чтобы заменить его, вставьте новый.";
export const NO_KEY = "Ключ ещё не задан.";
export const FORGET_KEY = "Забыть ключ";
export const KEY_FORGOTTEN = "Ключ удалён с этого компьютера";
export const NO_KEY_TAG = "ключ не задан";

export function createKeyDialog(page) {
  const { dom, state } = page;
  // What to do once a key is saved, when the dialog was opened on the way to it (a task sent
  // before any key was set).
  let afterSave = null;

  function showKeyState() {
    dom.keyState.textContent = state.apiKey ? KEY_SAVED : NO_KEY;
    dom.keyForget.hidden = !state.apiKey;
  }

  function openKeyModal(thenDo = null) {
    afterSave = typeof thenDo === "function" ? thenDo : null;
    showKeyState();
    dom.keyScrim.classList.add("open");
    dom.keyInput.focus();
  }

  function closeKeyModal() {
    afterSave = null;
    dom.keyScrim.classList.remove("open");
  }

  async function saveKey() {
    const key = dom.keyInput.value.trim();
    const base = dom.baseInput.value.trim();
    if (!key) {
      page.toast("Введите ключ", true);
      return;
    }
    if (!page.native) {
      page.toast("Доступно только в приложении QUEVRA", true);
      return;
    }
    try {
      // An empty address clears the stored one.
      await page.native.setApiKey(key, base);
    } catch (error) {
      page.toast(`Не удалось сохранить: ${errorText(error)}`, true);
      return;
    }
    state.apiKey = key;
    state.baseUrl = base || page.defaultBase;
    const then = afterSave;
    closeKeyModal();
    page.toast("Ключ сохранён");
    dom.keyInput.value = "";
    page.refreshModels();
    then?.();
  }

  // Removes the stored key; the stored gateway address stays. Not while a turn runs, which still
  // needs the key for its next request.
  async function forgetKey() {
    if (page.refuseWhileBusy()) return;
    if (!page.native) {
      page.toast("Доступно только в приложении QUEVRA", true);
      return;
    }
    try {
      // An empty key clears it; no address keeps the stored one.
      await page.native.setApiKey("", null);
    } catch (error) {
      page.toast(`Не удалось удалить ключ: ${errorText(error)}`, true);
      return;
    }
    state.apiKey = null;
    if (!state.opened) dom.modelTag.textContent = NO_KEY_TAG;
    showKeyState();
    dom.keyInput.focus();
    page.toast(KEY_FORGOTTEN);
  }

  return { openKeyModal, closeKeyModal, saveKey, forgetKey };
}
