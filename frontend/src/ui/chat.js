// The agent column. Every message in it is a direct child of #chat: an element of class "msg"
// holding a ".who" label (empty for a hint) and a ".bubble", made by addMsg.
import { el, elWith } from "../lib/dom.js";

export const YOU = "Вы";
export const AGENT = "Агент";

export function createChat({ doc, dom }) {
  function chatScroll() {
    dom.chat.scrollTop = dom.chat.scrollHeight;
  }

  function message(who, bubble, extraClass) {
    const msg = el(doc, "div", extraClass ? `msg ${extraClass}` : "msg");
    msg.append(el(doc, "div", "who", who ?? ""), bubble);
    dom.chat.append(msg);
    chatScroll();
    return bubble;
  }

  // Appends a message; its text goes in as text. Returns the bubble.
  function addMsg(who, text, extraClass) {
    return message(who, el(doc, "div", "bubble", text ?? ""), extraClass);
  }

  // A muted message without a sender, such as the column's opening hint.
  function addHint(parts) {
    return message(null, elWith(doc, "div", "bubble", parts), "hint");
  }

  function resetChatUI() {
    dom.chat.replaceChildren();
    addHint([
      "Откройте папку и опишите задачу. Агент сам прочитает нужные файлы, предложит изменения (вы увидите ",
      el(doc, "b", null, "diff"),
      " и подтвердите), и команды (выполняются только после подтверждения).",
    ]);
  }

  return { addMsg, addHint, chatScroll, resetChatUI };
}
