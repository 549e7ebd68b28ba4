// The program started as a user starts it (no automation), seen and driven through the X server:
// its window, real key events, mapped and full-screen state, and the engine's listing of
// inspectable pages for the address of the page it shows.
import { execFileSync, spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";

import { binary } from "./program.mjs";
import { freePort, waitUntil as waitFor } from "./webdriver.mjs";

const x = (...args) => execFileSync(args[0], args.slice(1)).toString().trim();

// The desktop takes its time: windows and their state come through the X server.
export const waitUntil = (read, what, timeout = 10000) => waitFor(read, { what, timeout });

export class Program {
  static async start(env) {
    const inspector = await freePort();
    const child = spawn(binary, [], {
      env: { ...process.env, ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspector}` },
      stdio: ["ignore", "ignore", "pipe"],
    });
    const program = new Program(child, inspector);
    program.window = await waitUntil(() => program.findWindow(), "the program's window");
    return program;
  }

  constructor(child, inspector) {
    this.child = child;
    this.inspector = inspector;
    this.stderr = "";
    child.stderr.on("data", (d) => (this.stderr += d));
    this.exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  }

  // The program's top-level window titled QUEVRA, mapped or not.
  findWindow() {
    try {
      return x("xdotool", "search", "--onlyvisible", "--pid", String(this.child.pid), "--name", "^QUEVRA$").split("\n")[0];
    } catch {
      return null;
    }
  }

  // The address of the page the window shows, from the engine's listing of inspectable pages.
  async url() {
    const response = await fetch(`http://127.0.0.1:${this.inspector}/`);
    const listing = await response.text();
    return listing.match(/<div class="targeturl">([^<]*)<\/div>/)?.[1];
  }

  // Real key presses (through the X test extension) into the window, focused first.
  key(...keys) {
    x("xdotool", "windowfocus", "--sync", this.window);
    x("xdotool", "key", ...keys);
  }

  mapped() {
    return x("xwininfo", "-id", this.window).includes("IsViewable");
  }

  fullscreen() {
    return x("xprop", "-id", this.window, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN");
  }

  focused() {
    try {
      return x("xdotool", "getactivewindow") === this.window;
    } catch {
      return false;
    }
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill();
    return this.exited;
  }
}
