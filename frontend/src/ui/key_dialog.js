// The dialog in which the user gives the gateway key and, optionally, another gateway address.
import { errorText } from "../bridge/native.js";

export function createKeyDialog(page) {
  const { dom, state } = page;

  function openKeyModal() {
    dom.keyScrim.classList.add("open");
    dom.keyInput.focus();
  }

  function closeKeyModal() {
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
    closeKeyModal();
    page.toast("Ключ сохранён");
    dom.keyInput.value = "";
    page.refreshModels();
  }

  return { openKeyModal, closeKeyModal, saveKey };
}
