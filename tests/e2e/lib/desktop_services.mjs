// The tray host's watcher and the notification service, played on the session bus.
import { execFile, spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { repo } from "./program.mjs";

export class DesktopServices {
  // `names`: "watcher", "notifications" or both.
  static async start(...names) {
    const child = spawn("/usr/bin/python3", [join(repo, "tests/e2e/lib/desktop_services.py"), ...names], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const services = new DesktopServices(child);
    await new Promise((resolve, reject) => {
      services.onReady = resolve;
      child.once("exit", (code) => reject(new Error(`the desktop services ended with ${code}`)));
    });
    return services;
  }

  constructor(child) {
    this.child = child;
    this.registered = [];
    this.notifications = [];
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (line === "ready") return this.onReady();
      const record = JSON.parse(line);
      if (record.registered) this.registered.push(record.registered);
      if (record.notify) this.notifications.push(record.notify);
    });
  }

  async waitFor(fn, what, timeout = 10000) {
    const end = Date.now() + timeout;
    while (Date.now() < end) {
      const value = fn();
      if (value) return value;
      await sleep(50);
    }
    throw new Error(`timed out waiting for ${what}`);
  }

  stop() {
    return new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      this.child.once("exit", resolve);
      this.child.kill();
    });
  }
}

const run = promisify(execFile);

// Calls a method of a D-Bus object on the session bus; returns gdbus's printed answer.
export async function busCall(dest, path, method, ...args) {
  const { stdout } = await run("gdbus", [
    "call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args,
  ]);
  return stdout.trim();
}
