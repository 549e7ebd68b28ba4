// The page's frame: the mode tabs, the busy state, opening a folder and start-up.
import { errorText } from "../bridge/native.js";
import { el } from "../lib/dom.js";

export const CODE_MODE_LABEL = "Code · Локальный проект";

export function createShell(page) {
  const { win, doc, dom, state } = page;

  // The Chat and Cowork tabs leave the page for the web app; Code stays.
  function selectMode(mode) {
    if (mode === "chat" || mode === "cowork") {
      navigateWindow(page.cloud[mode]);
      return;
    }
    for (const tab of doc.querySelectorAll("[role=tab][data-mode]")) {
      const active = tab.dataset.mode === "code";
      tab.classList.toggle("active", active);
      tab.setAttribute("aria-selected", String(active));
    }
    for (const view of doc.querySelectorAll(".view")) view.hidden = view !== dom.viewCode;
    dom.modeLabel.textContent = CODE_MODE_LABEL;
  }

  function navigateWindow(url) {
    try {
      win.location.assign(url);
    } catch {
      win.location.href = url;
    }
  }

  function setBusy(flag) {
    state.busy = flag;
    const off = flag || !state.opened;
    dom.btnSend.disabled = off;
    dom.input.disabled = off;
    dom.btnStop.hidden = !flag;
    dom.btnStop.disabled = false;
    if (!flag) dom.input.focus();
  }

  async function openFolder() {
    if (!page.native) {
      page.toast("Доступно только в приложении QUEVRA", true);
      return;
    }
    // The program switches its folder as the user picks one: no turn may start meanwhile.
    if (page.refuseWhileBusy() || state.picking) return;
    let picked;
    state.picking = true;
    try {
      picked = await page.native.pickFolder();
    } catch (error) {
      page.toast(`Не удалось открыть папку: ${errorText(error)}`, true);
      return;
    } finally {
      state.picking = false;
    }
    if (!picked) return;
    state.root = picked.root;
    state.projName = picked.name;
    state.opened = true;
    dom.projName.replaceChildren(el(doc, "b", null, picked.name), ` · ${picked.root}`);
    dom.input.disabled = state.busy;
    dom.btnSend.disabled = state.busy;
    page.clearCode();
    selectMode("code");
    const [newest] = page.sessionsForRoot();
    if (newest) page.loadSession(newest.id);
    else page.newSession();
    await page.refreshTree();
    page.showModelPicker();
    page.toast(`Папка открыта: ${picked.name}`);
  }

  // Reads the stored gateway address and key. Any failure leaves the defaults, silently. The frame
  // is marked busy until then.
  async function init() {
    try {
      await readSettings();
    } finally {
      dom.frame.removeAttribute("aria-busy");
    }
  }

  async function readSettings() {
    if (!page.native) {
      dom.projName.replaceChildren(
        el(doc, "span", "err-text", "Эта страница работает только внутри приложения QUEVRA."),
      );
      return;
    }
    try {
      const settings = await page.native.getSettings();
      if (settings?.base_url) state.baseUrl = settings.base_url;
      if (settings?.has_key === true) {
        const key = await page.native.getApiKey();
        if (key) state.apiKey = key;
      }
      dom.baseInput.value = state.baseUrl === page.defaultBase ? "" : state.baseUrl;
      if (!state.apiKey) dom.modelTag.textContent = "ключ не задан";
    } catch {
      // The page works with its defaults.
    }
  }

  return { selectMode, navigateWindow, setBusy, openFolder, init };
}
