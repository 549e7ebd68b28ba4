// What the agent adds to its column while it works: the thinking indicator and one card per tool
// call, with a head (tool, path, status), a body and a row for the approval buttons.
import { el, elWith } from "../lib/dom.js";

export const THINKING = "Агент думает";
export const REASONING = "Агент рассуждает";

export function createSteps(page) {
  const { doc, dom, win } = page;

  function append(content) {
    const msg = elWith(doc, "div", "msg", [content]);
    dom.chat.append(msg);
    page.chatScroll();
    return msg;
  }

  function addThinking() {
    return append(
      elWith(doc, "div", "thinking", [
        el(doc, "span", "thinking-label", THINKING),
        el(doc, "span", "dot"),
        el(doc, "span", "dot"),
        el(doc, "span", "dot"),
      ]),
    );
  }

  // The indicator of one step: `reasoning()` switches it to say that the model reasons, and for
  // how long; `remove()` takes it away and stops its clock.
  function startThinking() {
    const msg = addThinking();
    const label = msg.querySelector(".thinking-label");
    let clock = null;
    return {
      reasoning() {
        if (clock !== null) return;
        const since = Date.now();
        const show = () => {
          label.textContent = `${REASONING} · ${Math.floor((Date.now() - since) / 1000)} с`;
        };
        show();
        clock = win.setInterval(show, 1000);
      },
      remove() {
        if (clock !== null) win.clearInterval(clock);
        clock = null;
        msg.remove();
      },
    };
  }

  // A tool card of the given kind ("read", "write" or "run").
  function addStep(kind, tag, path) {
    const status = el(doc, "span", "step-status");
    const head = elWith(doc, "div", "step-head", [el(doc, "span", `step-tag ${kind}`, tag)]);
    if (path) {
      const shown = el(doc, "span", "step-path", path);
      shown.title = path;
      head.append(shown);
    }
    head.append(el(doc, "span", "spacer"), status);
    const body = el(doc, "div", "step-body");
    body.hidden = true;
    const actions = el(doc, "div", "step-actions");
    actions.hidden = true;
    const card = elWith(doc, "div", "step", [head, body, actions]);
    append(card);
    return {
      body,
      actions,
      setStatus(text, cls) {
        status.textContent = text;
        status.className = cls ? `step-status ${cls}` : "step-status";
      },
      setBody(text) {
        body.replaceChildren(text);
        body.hidden = false;
        page.chatScroll();
      },
      // Adds a block of text under what the body holds, such as a command line or its output.
      appendBody(className, text) {
        body.append(el(doc, "div", className, text));
        body.hidden = false;
        page.chatScroll();
      },
    };
  }

  // Puts the buttons into a card's action row and resolves with the value of the first one
  // clicked, or of `settle(value)`; every button is disabled then, so a gate decides once.
  function askInCard(step, choices) {
    const buttons = choices.map(({ label, value, primary }) => {
      const button = el(doc, "button", primary ? "btn sm" : "btn ghost sm", label);
      button.type = "button";
      button.dataset.choice = value;
      return button;
    });
    step.actions.replaceChildren(...buttons);
    step.actions.hidden = false;
    page.chatScroll();
    let settle;
    const decided = new Promise((resolve) => {
      settle = (value) => {
        for (const button of buttons) button.disabled = true;
        resolve(value);
      };
    });
    buttons.forEach((button, i) => button.addEventListener("click", () => settle(choices[i].value), { once: true }));
    return { decided, settle };
  }

  return { addThinking, startThinking, addStep, askInCard };
}
