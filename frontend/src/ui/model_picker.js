// The model tag in the agent pane's head, once a folder is open: a picker of the models the
// gateway offers for the key, searchable by typing, and beside it a meter of how full the model's
// context is. Until the list has come, and when the gateway cannot give one, the picker offers the
// default model and any name the user types. The choice is remembered in local storage and is the
// model every request asks.
import { errorText } from "../bridge/native.js";
import { el } from "../lib/dom.js";

// The most options drawn at once; the search narrows a longer list.
export const SHOWN_MODELS = 300;
// A list older than this is asked for again when the picker opens.
const FRESH_MS = 5 * 60_000;

export const LOADING = "Загрузка списка моделей…";
export const NO_KEY = "Ключ не задан: список моделей появится, когда ключ будет сохранён.";
export const unavailable = (reason) => `Список моделей недоступен: ${reason}`;
export const noMatch = (query) => `Нет моделей по запросу «${query}».`;
export const useTyped = (name) => `Использовать «${name}»`;
export const moreModels = (count) => `И ещё ${count} — уточните поиск.`;

// A token count as the meter's tooltip says it.
function tokensText(count) {
  if (count < 1000) return String(count);
  if (count < 10_000) return `${(count / 1000).toFixed(1).replace(".", ",")} тыс.`;
  return `${Math.round(count / 1000)} тыс.`;
}

// "128k" for a context length in the list.
const contextText = (context) =>
  context >= 1_000_000 ? `${Number((context / 1_000_000).toFixed(1))}M` : `${Math.round(context / 1000)}k`;

// `catalog` is what the picker knows of models (agent/models.js, agent/context_budget.js):
// `defaultModel`; `fetch(signal)`, the gateway's list for the key and address of the moment;
// `filter(models, query)`; `usable(id)`, whether a typed name can be a model; `stored()` and
// `store(id)`, the remembered choice; `budget(context)`, the token budget for a context length;
// `estimate(messages)`, the tokens a request with the conversation takes.
export function createModelPicker(page, catalog) {
  const { doc, dom, state } = page;
  let chosen = catalog.stored();
  let models = null; // [{ id, context }] once the gateway gave them
  let failure = null; // why it did not
  let loading = null; // the AbortController of the request that runs
  let fetchedAt = 0;
  let shown = []; // the options drawn: { id, node }
  let active = -1; // the option the arrow keys are on

  const currentModel = () => chosen;
  const contextOf = (id) => models?.find((m) => m.id === id)?.context;
  const contextBudget = () => catalog.budget(contextOf(chosen));

  // The folder is open: the tag becomes the picker, and the list is asked for when a key is known.
  function showModelPicker() {
    dom.modelTag.textContent = chosen;
    dom.modelTag.disabled = false;
    dom.modelTag.title = "Модель агента";
    dom.contextMeter.hidden = false;
    updateContextMeter();
    loadModels();
  }

  // The key or the gateway address changed: the list is asked for again.
  function refreshModels() {
    if (state.opened) loadModels();
  }

  async function loadModels() {
    loading?.abort();
    if (!state.apiKey) {
      loading = null;
      models = null;
      failure = null;
      render();
      return;
    }
    const controller = new AbortController();
    loading = controller;
    render();
    try {
      models = await catalog.fetch(controller.signal);
      failure = null;
      fetchedAt = Date.now();
    } catch (error) {
      if (controller.signal.aborted) return;
      models = null;
      failure = errorText(error);
    }
    loading = null;
    render();
    updateContextMeter();
  }

  // What the picker offers: the gateway's models, or the default while there are none; the chosen
  // model always, first when the list does not name it.
  function offered() {
    const list = models ?? [{ id: catalog.defaultModel, context: undefined }];
    return list.some((m) => m.id === chosen) ? list : [{ id: chosen, context: undefined }, ...list];
  }

  const isOpen = () => !dom.modelMenu.hidden;

  function openMenu() {
    if (dom.modelTag.disabled || isOpen()) return;
    dom.modelMenu.hidden = false;
    dom.modelTag.setAttribute("aria-expanded", "true");
    dom.modelSearch.value = "";
    active = -1;
    render();
    dom.modelSearch.focus();
    doc.addEventListener("pointerdown", outside, true);
    const stale = failure !== null || models === null || Date.now() - fetchedAt > FRESH_MS;
    if (!loading && stale && state.apiKey) loadModels();
  }

  function closeMenu({ focusTag = false } = {}) {
    if (!isOpen()) return;
    dom.modelMenu.hidden = true;
    dom.modelTag.setAttribute("aria-expanded", "false");
    doc.removeEventListener("pointerdown", outside, true);
    if (focusTag) dom.modelTag.focus();
  }

  function outside(event) {
    if (!dom.modelMenu.contains(event.target) && !dom.modelTag.contains(event.target)) closeMenu();
  }

  function choose(id) {
    chosen = id;
    catalog.store(id);
    dom.modelTag.textContent = id;
    closeMenu({ focusTag: true });
    updateContextMeter();
  }

  // Draws the note and the options for what is typed in the search field.
  function render() {
    if (!isOpen()) return;
    const query = dom.modelSearch.value.trim();
    const all = offered();
    const matches = catalog.filter(all, query);
    let note = "";
    if (!state.apiKey) note = NO_KEY;
    else if (loading) note = LOADING;
    else if (failure !== null) note = unavailable(failure);
    dom.modelNote.textContent = note;
    dom.modelNote.hidden = note === "";

    shown = matches.slice(0, SHOWN_MODELS).map((model) => ({ id: model.id, node: option(model.id, model.context) }));
    // A name typed that the list does not hold can be used as it is, when nothing listed matches
    // it or there is no list: a gateway may serve more than it lists, or list nothing.
    const known = all.some((m) => m.id.toLowerCase() === query.toLowerCase());
    if (query !== "" && catalog.usable(query) && !known && (matches.length === 0 || models === null)) {
      shown.push({ id: query, node: option(useTyped(query), undefined, "typed") });
    }
    const rows = shown.map((o) => o.node);
    if (matches.length > SHOWN_MODELS) rows.push(el(doc, "div", "model-more", moreModels(matches.length - SHOWN_MODELS)));
    if (matches.length === 0 && query !== "") rows.unshift(el(doc, "div", "model-more", noMatch(query)));
    dom.modelList.replaceChildren(...rows);
    const current = shown.findIndex((o) => o.id === chosen);
    setActive(active >= 0 && active < shown.length ? active : Math.max(0, current));
  }

  function option(label, context, extraClass) {
    const node = el(doc, "div", extraClass ? `model-option ${extraClass}` : "model-option");
    node.setAttribute("role", "option");
    node.append(el(doc, "span", "model-id", label));
    if (context !== undefined) node.append(el(doc, "span", "model-context", contextText(context)));
    return node;
  }

  function setActive(index) {
    active = shown.length === 0 ? -1 : Math.min(Math.max(index, 0), shown.length - 1);
    shown.forEach((o, i) => {
      o.node.id = `modelOption${i}`;
      o.node.classList.toggle("active", i === active);
      o.node.setAttribute("aria-selected", String(o.id === chosen));
    });
    if (active >= 0) {
      dom.modelSearch.setAttribute("aria-activedescendant", `modelOption${active}`);
      shown[active].node.scrollIntoView({ block: "nearest" });
    } else {
      dom.modelSearch.removeAttribute("aria-activedescendant");
    }
  }

  function menuKeydown(event) {
    if (event.key === "Escape") {
      // The menu closes; the page's Escape (stop the agent) is not meant.
      event.stopPropagation();
      event.preventDefault();
      closeMenu({ focusTag: true });
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setActive(active + (event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (active >= 0) choose(shown[active].id);
    } else if (event.key === "Tab") {
      closeMenu();
    }
  }

  // How full the model's context is: the whole conversation, estimated as requests are, against
  // the budget of the chosen model. Past the budget the bar is full and what is sent is shortened.
  function updateContextMeter() {
    if (!state.opened) return;
    const budget = contextBudget();
    const tokens = catalog.estimate(state.messages);
    const share = tokens / budget;
    const percent = Math.round(share * 100);
    dom.contextFill.style.width = `${Math.min(100, percent)}%`;
    dom.contextMeter.classList.toggle("warn", share >= 0.75);
    dom.contextMeter.classList.toggle("over", share > 1);
    dom.contextMeter.setAttribute("aria-valuenow", String(Math.min(100, percent)));
    let title = `Контекст: ≈${tokensText(tokens)} из ${tokensText(budget)} токенов (${percent} %)`;
    if (share > 1) title += ". Старые результаты инструментов и ответы сокращаются при отправке";
    dom.contextMeter.title = title;
  }

  dom.modelTag.addEventListener("click", () => (isOpen() ? closeMenu() : openMenu()));
  dom.modelTag.addEventListener("keydown", (event) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      openMenu();
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && event.key !== " ") {
      // Typing on the tag starts the search.
      event.preventDefault();
      openMenu();
      dom.modelSearch.value += event.key;
      render();
    } else if (event.key === "Escape" && isOpen()) {
      event.stopPropagation();
      event.preventDefault();
      closeMenu();
    }
  });
  dom.modelSearch.addEventListener("input", () => {
    active = -1;
    render();
  });
  dom.modelMenu.addEventListener("keydown", menuKeydown);
  dom.modelList.addEventListener("click", (event) => {
    const at = shown.findIndex((o) => o.node.contains(event.target));
    if (at >= 0) choose(shown[at].id);
  });
  dom.modelRefresh.addEventListener("click", () => loadModels());

  return { showModelPicker, refreshModels, currentModel, contextBudget, updateContextMeter };
}
