// The message field under the agent column: grows with its text up to 144 px, then scrolls.
export const COMPOSER_MAX_PX = 144;

export function createComposer(page) {
  const { dom, state } = page;

  function autosize() {
    const input = dom.input;
    input.style.height = "auto";
    // The height includes the border; the scroll height does not.
    const border = input.offsetHeight - input.clientHeight;
    input.style.height = `${Math.min(input.scrollHeight + border, COMPOSER_MAX_PX)}px`;
    input.classList.toggle("full", input.scrollHeight > COMPOSER_MAX_PX);
  }

  function send() {
    const text = dom.input.value.trim();
    // While a turn runs or the folder chooser is open the text stays in the field.
    if (!text || state.busy || state.picking) return;
    // Without a key the text stays too, and goes once a key is saved in the dialog.
    if (state.opened && !state.apiKey) {
      page.openKeyModal(send);
      return;
    }
    dom.input.value = "";
    autosize();
    page.runAgent(text);
  }

  function keydown(event) {
    if (event.key === "Enter" && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      send();
    }
  }

  return { autosize, send, keydown };
}
