// A small WebDriver client for driving the real program through WebKitWebDriver.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const payload = await response.json();
  if (!response.ok) {
    const v = payload.value || {};
    throw new Error(`${method} ${path}: ${v.error || response.status}: ${v.message || ""}`);
  }
  return payload.value;
}

// One WebKitWebDriver process; each session it starts runs the program in a process of its own.
// Reads until `check` accepts what `read` returns (by default: anything truthy), and returns that;
// a read that throws counts as not yet. On timeout the error shows the last value or error.
export async function waitUntil(read, { check = Boolean, timeout = 5000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await read();
      if (check(last)) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      const shown = last instanceof Error ? String(last) : JSON.stringify(last);
      throw new Error(`timed out waiting for ${what} (last: ${shown})`);
    }
    await sleep(interval);
  }
}

export class Driver {
  static async start({ env = {} } = {}) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env: { ...process.env, ...env },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 100; i++) {
      try {
        await request(base, "GET", "/status");
        const driver = new Driver(child, base);
        // What the driver and the program it starts wrote to standard error so far.
        driver.stderr = () => stderr;
        return driver;
      } catch {
        if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${stderr}`);
        await sleep(50);
      }
    }
    child.kill();
    throw new Error("WebKitWebDriver did not answer");
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
  }

  async session(binary, args = ["--automation"]) {
    const value = await request(this.base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(this.base, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode === null) {
      this.child.kill();
      await new Promise((resolve) => this.child.once("exit", resolve));
    }
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.prefix = `/session/${id}`;
  }

  call(method, path, body) {
    return request(this.base, method, this.prefix + path, body);
  }

  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  url() {
    return this.call("GET", "/url");
  }
  title() {
    return this.call("GET", "/title");
  }
  // Runs `fn` in the page with `args`; returns what it returns (promises are awaited).
  execute(fn, ...args) {
    return this.call("POST", "/execute/sync", { script: `return (${fn}).apply(null, arguments);`, args });
  }
  async find(css) {
    const value = await this.call("POST", "/element", { using: "css selector", value: css });
    return value[ELEMENT];
  }
  async click(css) {
    const id = await this.find(css);
    return this.call("POST", `/element/${id}/click`, {});
  }
  // Clicks the element with `keys` ("Control", "Shift", "Alt", "Meta") held, as real input.
  async clickWith(css, keys = []) {
    const id = await this.find(css);
    const code = { Control: "\uE009", Shift: "\uE008", Alt: "\uE00A", Meta: "\uE03D" };
    const down = keys.map((k) => ({ type: "keyDown", value: code[k] }));
    const up = keys.map((k) => ({ type: "keyUp", value: code[k] }));
    const pause = { type: "pause", duration: 0 };
    const pointer = [
      { type: "pointerMove", origin: { [ELEMENT]: id }, x: 0, y: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await this.call("POST", "/actions", {
      actions: [
        { type: "key", id: "keyboard", actions: [...down, pause, pause, pause, ...up] },
        { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [...down.map(() => pause), ...pointer, ...up.map(() => pause)] },
      ],
    });
    return this.call("DELETE", "/actions");
  }
  // The engine's own user prompt (alert, confirm): its text, and dismissing it.
  alertText() {
    return this.call("GET", "/alert/text");
  }
  dismissAlert() {
    return this.call("POST", "/alert/dismiss", {});
  }
  // Types into an element as the keyboard would: "\uE007" is Enter, "\uE008" holds Shift down
  // for the rest of the text.
  async type(css, text) {
    const id = await this.find(css);
    return this.call("POST", `/element/${id}/value`, { text });
  }
  // Presses and releases one key (e.g. "\uE00C", Escape) wherever the focus is.
  pressKey(value) {
    return this.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }],
    });
  }
  // A mouse click at a point of the viewport, whatever element is there.
  clickAt(x, y) {
    return this.call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", x, y, origin: "viewport" },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
  }
  async screenshot() {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }
  rect() {
    return this.call("GET", "/window/rect");
  }
  setRect(rect) {
    return this.call("POST", "/window/rect", rect);
  }
  waitFor(read, options) {
    return waitUntil(read, options);
  }
  // Calls the bridge from the current page; resolves to {value} or {error}.
  invoke(command, args = {}) {
    return this.execute(
      (command, args) =>
        window.__QUEVRA__.invoke(command, args).then(
          (value) => ({ value }),
          (error) => ({ error }),
        ),
      command,
      args,
    );
  }
  end() {
    return request(this.base, "DELETE", this.prefix);
  }
}
