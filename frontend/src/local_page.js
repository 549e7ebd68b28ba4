// The Local Projects page (local.html): a folder, its sessions with the agent, its tree, and a
// pane for code and diffs. This module puts the parts together and wires the page's controls.
import { createAgent } from "./agent/agent.js";
import { limitsFrom } from "./agent/gateway.js";
import { createNative, findInvoke } from "./bridge/native.js";
import { byIds } from "./lib/dom.js";
import { cloudUrls } from "./lib/urls.js";
import { createState } from "./store/state.js";
import { createChat } from "./ui/chat.js";
import { createCodeView } from "./ui/code.js";
import { createComposer } from "./ui/composer.js";
import { createKeyDialog } from "./ui/key_dialog.js";
import { createModelPicker } from "./ui/model_picker.js";
import { createSessions } from "./ui/sessions.js";
import { createSteps } from "./ui/steps.js";
import { createShell } from "./ui/shell.js";
import { createToast } from "./ui/toast.js";
import { createUndo } from "./agent/undo.js";
import { createTreeView } from "./ui/tree.js";

const IDS = [
  "frame",
  "tabChat",
  "tabCode",
  "tabCowork",
  "btnNewSession",
  "sessions",
  "btnKey",
  "btnOpen",
  "modeLabel",
  "projName",
  "viewCode",
  "btnRefresh",
  "tree",
  "modelTag",
  "contextMeter",
  "contextFill",
  "modelMenu",
  "modelSearch",
  "modelRefresh",
  "modelNote",
  "modelList",
  "chat",
  "input",
  "btnSend",
  "btnStop",
  "codeTitle",
  "codeWrap",
  "keyScrim",
  "keyInput",
  "baseInput",
  "keyState",
  "keyForget",
  "keySave",
  "keyCancel",
  "toast",
];

// Builds the page on `window`'s document. `serviceOrigin` and `gatewayOrigin` are the build's.
export function startLocalPage({ window: win, serviceOrigin, gatewayOrigin }) {
  const doc = win.document;
  const invoke = findInvoke(win);
  const page = {
    win,
    doc,
    dom: byIds(doc, IDS),
    state: createState(gatewayOrigin),
    storage: win.localStorage,
    native: invoke ? createNative(invoke) : null,
    cloud: cloudUrls(serviceOrigin),
    defaultBase: gatewayOrigin,
    gatewayLimits: limitsFrom(win.location.search),
  };
  // Each part reads the others through `page` when it runs, so the order here does not matter.
  page.toast = createToast(page.dom.toast, win);
  Object.assign(
    page,
    createChat(page),
    createSteps(page),
    createCodeView(page),
    createTreeView(page),
    createSessions(page),
    createShell(page),
    createKeyDialog(page),
    createModelPicker(page),
    createComposer(page),
    createAgent(page),
    createUndo(page),
  );
  wire(page);
  page.resetChatUI();
  page.init();
  return page;
}

function wire(page) {
  const { dom } = page;
  const on = (node, event, handler) => node.addEventListener(event, handler);
  for (const tab of [dom.tabChat, dom.tabCode, dom.tabCowork]) {
    on(tab, "click", () => page.selectMode(tab.dataset.mode));
  }
  on(dom.btnNewSession, "click", () => page.newSession());
  on(dom.btnOpen, "click", () => page.openFolder());
  on(dom.btnRefresh, "click", () => page.refreshTree());
  on(dom.btnKey, "click", () => page.openKeyModal());
  on(dom.btnSend, "click", () => page.send());
  on(dom.btnStop, "click", () => page.stopAgent());
  // Escape closes the key dialog, or else stops a running turn, wherever the focus is.
  on(page.doc, "keydown", (event) => {
    if (event.key !== "Escape") return;
    if (dom.keyScrim.classList.contains("open")) page.closeKeyModal();
    else if (page.state.busy) page.stopAgent();
    else return;
    event.preventDefault();
  });
  on(dom.keySave, "click", () => page.saveKey());
  on(dom.keyCancel, "click", () => page.closeKeyModal());
  on(dom.keyForget, "click", () => page.forgetKey());
  on(dom.keyScrim, "click", (event) => {
    if (event.target === dom.keyScrim) page.closeKeyModal();
  });
  on(dom.input, "input", () => page.autosize());
  on(dom.input, "keydown", (event) => page.keydown(event));
}
