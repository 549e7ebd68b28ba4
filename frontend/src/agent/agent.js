// The agent turn started by the composer. It records the user's message in the active session,
// the way every turn begins and ends; between the two, the loop that asks the gateway and carries
// out the model's tools goes where the notice is shown now.
import { NO_FOLDER } from "../ui/sessions.js";
import { YOU } from "../ui/chat.js";

export const AGENT_NOT_CONNECTED =
  "Агент подключится в следующей версии. Сообщение сохранено в сессии.";

export function createAgent(page) {
  const { state } = page;

  async function runAgent(text) {
    if (state.busy) return;
    if (!state.opened) {
      page.toast(NO_FOLDER, true);
      return;
    }
    if (!state.apiKey) {
      page.openKeyModal();
      return;
    }
    page.setBusy(true);
    try {
      page.addMsg(YOU, text, "user");
      state.messages.push({ role: "user", content: text });
      page.persistSession();
      page.addHint([AGENT_NOT_CONNECTED]);
    } finally {
      page.setBusy(false);
      page.persistSession();
      await page.refreshTree();
    }
  }

  return { runAgent };
}
