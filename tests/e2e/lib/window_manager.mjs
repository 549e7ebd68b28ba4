// A window manager for the tests that need one: full screen, minimizing and focus are window
// manager business on X11, and a bare Xvfb has none.
import { spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { spawnSync } from "node:child_process";

export async function startWindowManager() {
  const child = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  // Ready once it has claimed the screen's window-manager selection.
  for (let i = 0; i < 100; i++) {
    const r = spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
    if (r.stdout.toString().includes("window id")) break;
    await sleep(50);
  }
  return {
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill();
      }),
  };
}
