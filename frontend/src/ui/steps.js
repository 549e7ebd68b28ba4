// What the agent adds to its column while it works: the thinking indicator and one card per tool
// call, with a head (tool, path, status), a warning line, a body and a row for the approval
// buttons.
//
// An approval card shows what will run exactly as it is: hidden characters as marked escapes,
// every argument in a box of its own, nothing cut off by a fixed box. Its buttons take no click
// for a moment after they appear or move, and a new card never puts its approving button where
// the last approval was clicked, so a double click cannot approve a card nobody has seen.
import { el, elWith } from "../lib/dom.js";
import { visibleParts, visibleText } from "../lib/visible_text.js";
import { AGENT } from "./chat.js";

export const THINKING = "Агент думает";
export const REASONING = "Агент рассуждает";
// How long approval buttons stay off after they appear or move, as browsers guard their
// permission prompts.
export const ARMING_MS = 500;
// How long after a card asks it is kept in view while the column above it settles (ms).
const PIN_MS = 1500;
// The fonts of tool cards are looked up this long after start-up (see warmUpCards).
const WARM_UP_AFTER_MS = 1000;
// The visible characters of a command shown before "show all" is needed.
export const COMMAND_SHOWN = 800;
export const SHOW_ALL = "Показать всё";
export const REASON_PLACEHOLDER = "Причина отказа (необязательно)";

const contains = (rect, point) =>
  point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;

export function createSteps(page) {
  const { doc, dom, win } = page;

  // Where the last approval button was clicked, in the viewport.
  let lastPress = null;

  // Text with its hidden characters as marked escapes, as children of `node`.
  function fillVisible(node, text, options) {
    node.replaceChildren(
      ...visibleParts(text, options).map((part) => (part.escaped ? el(doc, "span", "esc", part.text) : part.text)),
    );
    return node;
  }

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

  // A tool card of the given kind ("read", "write" or "run"). The path is shown whole, wrapped
  // where it is long, with its hidden characters as escapes.
  function addStep(kind, tag, path) {
    const status = el(doc, "span", "step-status");
    const head = elWith(doc, "div", "step-head", [el(doc, "span", `step-tag ${kind}`, tag)]);
    const shownPath = el(doc, "span", "step-path");
    const spacer = el(doc, "span", "spacer");
    head.append(spacer, status);
    const setPath = (text) => {
      fillVisible(shownPath, text, { spaces: true });
      shownPath.title = text;
      spacer.before(shownPath);
    };
    if (path) setPath(path);
    const warning = el(doc, "div", "step-warn");
    warning.hidden = true;
    const body = el(doc, "div", "step-body");
    body.hidden = true;
    const actions = el(doc, "div", "step-actions");
    actions.hidden = true;
    const card = elWith(doc, "div", "step", [head, warning, body, actions]);
    append(card);
    return {
      card,
      body,
      actions,
      setPath,
      // A plain warning under the head; an empty text takes it away.
      setWarning(text) {
        warning.textContent = text ?? "";
        warning.hidden = !text;
      },
      // Shows a command line: the program and each argument in a box of its own, hidden
      // characters as escapes. A long one is cut with a visible "show all", and what is not shown
      // is not drawn at all, so no box can hide it; `whole` resolves once all of it is shown.
      showCommand(program, args) {
        const words = [program, ...args].map((word) => (typeof word === "string" ? word : String(word ?? "")));
        const line = el(doc, "div", "cmdline");
        body.append(line);
        body.hidden = false;
        // Draws at most `limit` visible characters; true when that was all of it.
        const draw = (limit) => {
          line.replaceChildren("$ ");
          let room = limit;
          for (const [i, word] of words.entries()) {
            if (i > 0) {
              if (room <= 0) return false;
              line.append(" ");
              room -= 1;
            }
            const box = el(doc, "span", i === 0 ? "arg prog" : "arg");
            line.append(box);
            for (const part of visibleParts(word, { spaces: true })) {
              const fits = part.text.length <= room;
              const text = fits ? part.text : part.escaped ? "" : part.text.slice(0, room);
              if (text) box.append(part.escaped ? el(doc, "span", "esc", text) : text);
              room -= part.text.length;
              if (!fits) return false;
            }
          }
          return true;
        };
        if (draw(COMMAND_SHOWN)) return { whole: Promise.resolve() };
        const total = words.reduce((sum, word) => sum + visibleText(word, { spaces: true }).length, words.length - 1);
        const more = el(doc, "button", "btn ghost sm show-all", `${SHOW_ALL} (ещё ${total - COMMAND_SHOWN} симв.)`);
        more.type = "button";
        line.append(" … ", more);
        const whole = new Promise((resolve) => {
          more.addEventListener(
            "click",
            () => {
              draw(Infinity);
              resolve();
            },
            { once: true },
          );
        });
        return { whole };
      },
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

  // Scrolls the column so that a card taller than it shows from its start: what is to be approved
  // is read before the buttons under it. Not while a conversation is put back: its cards are made
  // out of the column's place, and the column is kept where the user had it.
  function showFromStart(card) {
    if (page.isReplaying()) return;
    const column = dom.chat.getBoundingClientRect();
    const box = card.getBoundingClientRect();
    if (box.top < column.top) dom.chat.scrollTop -= column.top - box.top;
  }

  // Puts the buttons into a card's action row and resolves with the value of the first one
  // clicked, or of `settle(value)`; every button is disabled then, so a gate decides once.
  // The buttons take no click until they have stood still for ARMING_MS, and the approving
  // (primary) ones none before `ready` resolves, when it is given.
  //
  // A choice with a `decided` text is replaced, once taken, by a line saying so; `settle(value,
  // text)` may say otherwise. With `reason`, a one-line field beside the buttons takes why the
  // user rejects: Enter in it rejects (the choice whose value is "reject"), and `reason()` gives
  // its text when the user rejected.
  function askInCard(step, choices, { ready = null, reason = false } = {}) {
    const buttons = choices.map(({ label, value, primary }) => {
      const button = el(doc, "button", primary ? "btn sm" : "btn ghost sm", label);
      button.type = "button";
      button.dataset.choice = value;
      button.disabled = true;
      return button;
    });
    const approving = buttons.filter((_, i) => choices[i].primary);
    const field = reason ? el(doc, "input", "reject-reason") : null;
    if (field) {
      field.type = "text";
      field.placeholder = REASON_PLACEHOLDER;
      field.setAttribute("aria-label", REASON_PLACEHOLDER);
      field.autocomplete = "off";
    }
    step.actions.classList.remove("moved", "reversed");
    step.actions.replaceChildren(...buttons, ...(field ? [field] : []));
    step.actions.hidden = false;
    page.chatScroll();
    showFromStart(step.card);
    // A second click of a double click lands where the first did: no approving button there. The
    // buttons go to the other end of the row, and where the row is too narrow for that, the
    // rejecting one takes the spot.
    const onSpot = () => lastPress && approving.some((button) => contains(button.getBoundingClientRect(), lastPress));
    if (onSpot()) step.actions.classList.add("moved");
    if (onSpot()) step.actions.classList.add("reversed");

    let settled = false;
    let allowed = ready === null;
    let timer = null;
    let frame = null;
    const enable = () => {
      timer = null;
      if (settled) return;
      for (const button of buttons) button.disabled = !allowed && approving.includes(button);
    };
    const arm = () => {
      for (const button of buttons) button.disabled = true;
      if (timer !== null) win.clearTimeout(timer);
      timer = win.setTimeout(enable, ARMING_MS);
    };
    // The row, not a button: a pressed button may shift by a pixel, which is no move.
    const place = () => {
      const box = step.actions.getBoundingClientRect();
      return `${box.left} ${box.top} ${box.width}`;
    };
    // Any move (the column scrolled, the card grew) takes the buttons off for a moment again.
    let placed = place();
    // Parts of the column above the card that were skipped while out of view take their real
    // height once laid out, which can push the card below the column's end after it was scrolled
    // there: for a moment, it is brought back into view.
    const pinUntil = win.performance.now() + PIN_MS;
    const pin = () => {
      const column = dom.chat.getBoundingClientRect();
      if (step.actions.getBoundingClientRect().bottom > column.bottom) {
        page.chatScroll();
        showFromStart(step.card);
      }
    };
    const watch = () => {
      frame = null;
      if (settled) return;
      if (win.performance.now() < pinUntil) pin();
      const now = place();
      if (now !== placed) {
        placed = now;
        arm();
      }
      frame = win.requestAnimationFrame(watch);
    };
    arm();
    frame = win.requestAnimationFrame(watch);
    ready?.then(() => {
      allowed = true;
      if (!settled) arm();
    });

    let settle;
    let given = ""; // the reason, once the user rejected
    const decided = new Promise((resolve) => {
      settle = (value, text) => {
        if (settled) return;
        settled = true;
        if (timer !== null) win.clearTimeout(timer);
        if (frame !== null) win.cancelAnimationFrame(frame);
        for (const button of buttons) button.disabled = true;
        if (field) field.disabled = true;
        const shown = text ?? choices.find((choice) => choice.value === value)?.decided;
        if (shown) step.actions.replaceChildren(decisionLine(shown, given));
        resolve(value);
      };
    });
    // The user's own choice: a rejection carries what the field holds.
    const choose = (value) => {
      if (value === "reject" && field) given = field.value.trim();
      settle(value);
    };
    buttons.forEach((button, i) =>
      button.addEventListener("click", (event) => {
        if (settled || button.disabled) return;
        // Only a pointer's click has a place; a key press or a script's click has none.
        if (event.detail > 0) lastPress = { x: event.clientX, y: event.clientY };
        choose(choices[i].value);
      }),
    );
    // Rejecting is never the risky choice, so Enter in the field needs no arming.
    field?.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" || event.isComposing || settled) return;
      event.preventDefault();
      choose("reject");
    });
    return { decided, settle, reason: () => given };
  }

  // What replaces a card's buttons once it is decided: the decision, and the reason given.
  function decisionLine(text, reason) {
    const line = el(doc, "div", "decision", text);
    if (reason) line.append(" Причина: ", el(doc, "span", "decision-reason", reason));
    return line;
  }

  // An agent message of a kind the column marks: "error" (red), "stopped", "cut" (a cut-off
  // answer) or "note"; or "quiet", the program's own remark without an author. Returns its bubble.
  function addNotice(kind, text) {
    if (kind === "quiet") return page.addMsg(null, text, "note");
    const bubble = page.addMsg(AGENT, text, kind === "stopped" || kind === "cut" ? kind : undefined);
    if (kind === "error") bubble.classList.add("err-text");
    return bubble;
  }

  // A small button under a message's bubble that offers a way out, such as the key dialog.
  function offerInMessage(bubble, label, action) {
    const button = el(doc, "button", "btn ghost sm offer", label);
    button.type = "button";
    button.addEventListener("click", () => action());
    bubble.after(button);
    page.chatScroll();
    return button;
  }

  // Draws the card of a settled call of a reopened session (see agent/transcript.js).
  function replayCard(card) {
    const step = addStep(card.kind, card.tag, card.path);
    step.setStatus(card.status, card.statusClass);
    if (card.command) step.showCommand(card.command[0], card.command.slice(1));
    if (card.output !== null) step.appendBody(card.outputFailed ? "out err-text" : "out", card.output);
    if (card.body !== null) step.setBody(card.body);
    if (card.decision) {
      step.actions.replaceChildren(decisionLine(card.decision, card.reason));
      step.actions.hidden = false;
    }
    return step;
  }

  // The first tool card the page lays out has the engine find the fonts of its texts (monospace at
  // several sizes, with fallbacks for Cyrillic), some 40 ms in whichever task shows it: the first
  // turn's first card, or a reopened session's. A while after start-up that is done ahead of time,
  // out of sight, one of a card's texts a task.
  function warmUpCards() {
    const holder = el(doc, "div");
    holder.setAttribute("aria-hidden", "true");
    holder.style.cssText = "position: absolute; left: -10000px; top: 0; width: 30em; visibility: hidden";
    const sample = "src/файл_1.ts: const value = compute(x); // ответ…";
    const pieces = [
      () => el(doc, "span", "step-tag read", "read_file"),
      () => el(doc, "span", "step-path", sample),
      () => el(doc, "span", "step-status ok", "прочитано"),
      () => el(doc, "div", "step-body", sample),
      () => elWith(doc, "div", "step-body", [el(doc, "div", "cmdline", sample), el(doc, "div", "out", sample)]),
    ];
    const next = () => {
      holder.append(pieces.shift()());
      if (!holder.isConnected) doc.body.append(holder);
      void holder.offsetWidth;
      if (pieces.length > 0) win.setTimeout(next, 0);
      else holder.remove();
    };
    win.setTimeout(next, WARM_UP_AFTER_MS);
  }

  return { addThinking, startThinking, addStep, askInCard, decisionLine, addNotice, offerInMessage, replayCard, warmUpCards };
}
