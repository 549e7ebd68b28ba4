// The Local Projects page in a program of its own, as the agent's end-to-end tests drive it: a
// folder chooser that answers from the private home, and the test's key saved.
import { FolderPortal } from "./folder_portal.mjs";
import { binary, localOrigin } from "./program.mjs";
import { Driver } from "./webdriver.mjs";

export const PAGE = `${localOrigin}/local.html`;

// Starts the program on the page with `key` saved; `rect` sizes its window first. Returns
// { portal, driver, s }; whatever had started is stopped again when a step fails.
export async function startLocalPage(home, key, { rect = null } = {}) {
  const started = {};
  try {
    started.portal = await FolderPortal.start(home.home);
    started.driver = await Driver.start({ env: { ...home.env, GTK_USE_PORTAL: "1" } });
    const s = (started.s = await started.driver.session(binary));
    if (rect) await s.setRect(rect);
    await s.navigate(PAGE);
    await s.waitFor(() => s.execute(() => !document.querySelector(".frame[aria-busy]")), { what: "start-up" });
    await s.invoke("set_api_key", { apiKey: key, baseUrl: "" });
    return started;
  } catch (error) {
    await stopLocalPage(started);
    throw error;
  }
}

// Ends what startLocalPage started. The keyring is shared by every end-to-end test: an empty key
// takes this test's key out of it.
export async function stopLocalPage({ portal, driver, s } = {}) {
  await s?.invoke("set_api_key", { apiKey: "", baseUrl: "" }).catch(() => {});
  await s?.end().catch(() => {});
  await driver?.stop();
  portal?.stop();
}
