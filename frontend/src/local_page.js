// The Local Projects page (local.html): a folder, its sessions with the agent, its tree, and a
// pane for code and diffs. This module puts the parts together and wires the page's controls.
import { createAgent } from "./agent/agent.js";
import { budgetFor, estimateRequest } from "./agent/context_budget.js";
import { callGateway, endpointUrl, limitsFrom } from "./agent/gateway.js";
import { fetchModels, filterModels, modelsUrl, storedModel, storeModel, usableId } from "./agent/models.js";
import { freshMessages, MODEL, TOOLS } from "./agent/prompt.js";
import { transcript } from "./agent/transcript.js";
import { createUndo } from "./agent/undo.js";
import { createNative, findInvoke } from "./bridge/native.js";
import { byIds } from "./lib/dom.js";
import { cloudUrls } from "./lib/urls.js";
import { createState } from "./store/state.js";
import { createChat } from "./ui/chat.js";
import { createCodeView } from "./ui/code.js";
import { createComposer } from "./ui/composer.js";
import { createKeyDialog } from "./ui/key_dialog.js";
import { createModelPicker } from "./ui/model_picker.js";
import { createSessions, NO_FOLDER } from "./ui/sessions.js";
import { createSteps } from "./ui/steps.js";
import { createShell } from "./ui/shell.js";
import { createToast } from "./ui/toast.js";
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
  // Each view part reads the others through `page` when it runs, so the order here does not
  // matter. The agent is given only its ports, made once the parts they lead to exist.
  page.toast = createToast(page.dom.toast, win);
  Object.assign(
    page,
    createChat(page),
    createSteps(page),
    createCodeView(page),
    createTreeView(page),
    createSessions(page, { freshMessages, transcript }),
    createShell(page),
    createKeyDialog(page),
    createModelPicker(page, modelCatalog(page)),
    createComposer(page),
    createUndo(page),
  );
  Object.assign(page, createAgent(agentPorts(page)));
  wire(page);
  page.resetChatUI();
  page.init();
  page.warmUpCards();
  return page;
}

// What the model picker knows of models: the gateway's list and the context estimate.
function modelCatalog({ win, state, storage, defaultBase }) {
  return {
    defaultModel: MODEL,
    fetch: (signal) =>
      fetchModels({
        fetch: win.fetch.bind(win),
        url: modelsUrl(state.baseUrl, defaultBase),
        apiKey: state.apiKey,
        signal,
        timers: win,
      }),
    filter: filterModels,
    usable: usableId,
    stored: () => storedModel(storage),
    store: (id) => storeModel(storage, id),
    budget: budgetFor,
    estimate: (messages) => estimateRequest(messages, TOOLS),
  };
}

// The agent's ports (described in agent/agent.js), made from the page's parts.
function agentPorts(page) {
  const { win, state, dom } = page;
  return {
    state,
    native: page.native,
    gateway: {
      ask: (messages, { model, signal, onText, onReasoning }) =>
        callGateway(messages, onText, {
          fetch: win.fetch.bind(win),
          url: endpointUrl(state.baseUrl, page.defaultBase),
          apiKey: state.apiKey,
          model,
          signal,
          limits: page.gatewayLimits,
          onReasoning,
        }),
      model: page.currentModel,
      budget: page.contextBudget,
    },
    session: {
      persist: page.persistSession,
      takeUndoNotes: page.takeUndoNotes,
      offerUndo: page.offerUndo,
    },
    view: {
      setBusy: page.setBusy,
      disableStop: () => {
        dom.btnStop.disabled = true;
      },
      toast: page.toast,
      needFolder: () => page.toast(NO_FOLDER, true),
      openKeyDialog: () => page.openKeyModal(),
      addUserMsg: page.addUserMsg,
      startThinking: page.startThinking,
      addAnswer: page.addAnswer,
      chatScroll: page.chatScroll,
      addNotice: page.addNotice,
      offerInMessage: page.offerInMessage,
      addStep: page.addStep,
      askInCard: page.askInCard,
      renderTree: page.renderTree,
      refreshTree: page.refreshTree,
      showCode: page.showCode,
      renderDiff: page.renderDiff,
      renderReplacement: page.renderReplacement,
      updateContextMeter: page.updateContextMeter,
    },
    timers: win,
  };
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
