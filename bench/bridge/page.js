// Runs in the built-in page (through WebDriver's execute/async). Times bridge calls with the
// page's own clock. That clock ticks in whole milliseconds here, so a sequential call that takes
// a fraction of one is timed in batches: each sample is one batch's time over its size.
//
// arguments: a job ({ what, ... }) and WebDriver's callback.
const [job, finished] = arguments;

const invoke = (command, args) => window.__QUEVRA__.invoke(command, args);
const NO_FOLDER = "no project folder is open";

// The bridge answers with the text of its reply envelope.
const refusedAtOnce = (reply) =>
  JSON.parse(reply).ok === false ? null : Promise.reject("unexpected answer: " + reply);

// The calls under test: each returns a promise that settles when the page has the answer.
const calls = {
  // Facility queries answered on the event-loop thread: a boolean, a record, a text of the app.
  is_visible: () => invoke("window.is_visible"),
  inner_size: () => invoke("window.inner_size"),
  app_version: () => invoke("app.version"),
  // One of the program's own commands: sent to a worker thread, which refuses it at once.
  list_dir: () =>
    invoke("list_dir").then(
      () => Promise.reject("list_dir succeeded: a folder is open"),
      (error) => (error === NO_FOLDER ? null : Promise.reject(error)),
    ),
  // The engine's round trip with next to no work on the other side: a malformed message, which
  // the bridge refuses on the spot.
  floor: () => window.webkit.messageHandlers.quevra.postMessage(0).then(refusedAtOnce),
  // A message of a real call's shape and size that names no command: the bridge reads what the
  // engine knows of the caller, then refuses it before the gate, its arguments unread.
  nameless: () =>
    window.webkit.messageHandlers.quevra
      .postMessage(`${"0".repeat(64)}\n\n{"path":"src/main.ts"}`)
      .then(refusedAtOnce),
  // A small built-in page fetched from the local asset origin.
  fetch_page: () => fetch("/local.html", { cache: "no-store" }).then((r) => r.text()),
};

// Orders of n kinds in which, over a full cycle of them, every kind comes right after every other
// kind equally often (a balanced Latin square): n orders for an even n, 2n for an odd one.
function balancedOrders(n) {
  const first = [];
  for (let i = 0, low = 0, high = n - 1; i < n; i++) first.push(i % 2 === 0 ? low++ : high--);
  const orders = [];
  for (let shift = 0; shift < n; shift++) orders.push(first.map((k) => (k + shift) % n));
  if (n % 2 === 1) orders.push(...orders.map((order) => [...order].reverse()));
  return orders;
}

// Sequential calls of several kinds, their batches interleaved so that every kind meets the same
// conditions (other work on the machine comes and goes): `count` calls of each, one at a time.
// A kind named "<call>_still" is <call> with the page's endless animations paused meanwhile.
async function sequential({ kinds, count, batch, warmup }) {
  const animations = document.getAnimations();
  const setup = (kind) => {
    const still = kind.endsWith("_still");
    for (const a of animations) still ? a.pause() : a.play();
    return calls[still ? kind.slice(0, -"_still".length) : kind];
  };
  for (const kind of kinds) {
    const run = setup(kind);
    for (let i = 0; i < warmup; i++) await run();
  }
  const out = Object.fromEntries(kinds.map((k) => [k, { samples: [], total: 0 }]));
  // A batch inherits what the batch before it left behind: after 400 page fetches, the next 400
  // calls of any kind took 5-8 % longer (garbage to collect, a busier network process). Turning
  // one fixed order round by one kind still put the same kind after the fetches in all but one
  // pass, so that kind alone paid for them; in balanced orders every kind follows each other kind
  // equally often, and the median over a kind's batches leaves those few batches out.
  const orders = balancedOrders(kinds.length);
  for (let done = 0, turn = 0; done < count; done += batch, turn++) {
    for (const index of orders[turn % orders.length]) {
      const kind = kinds[index];
      const run = setup(kind);
      const t = performance.now();
      for (let k = 0; k < batch; k++) await run();
      const ms = performance.now() - t;
      out[kind].samples.push(ms / batch);
      out[kind].total += ms;
    }
  }
  setup("");
  return { ...out, animations: animations.length };
}

async function concurrent({ call, count }) {
  const run = calls[call];
  const latencies = new Array(count);
  const start = performance.now();
  await Promise.all(
    Array.from({ length: count }, (_, i) => {
      const t = performance.now();
      return run().then(() => {
        latencies[i] = performance.now() - t;
      });
    }),
  );
  return { samples: latencies, total: performance.now() - start };
}

// Smallest step of the page's clock.
function clock() {
  const steps = [];
  let last = performance.now();
  while (steps.length < 50) {
    const now = performance.now();
    if (now !== last) {
      steps.push(now - last);
      last = now;
    }
  }
  return Math.min(...steps);
}

// A file handed over by read_file: time until the page holds the text.
async function readFile({ path, expect }) {
  const t = performance.now();
  const text = await invoke("read_file", { path });
  const ms = performance.now() - t;
  if (text.length !== expect)
    throw new Error(`read_file ${path}: ${text.length} characters, expected ${expect}`);
  return ms;
}

// The same text fetched by the engine's own loader: time until the page holds the text.
async function fetchText({ url, expect }) {
  const t = performance.now();
  const text = await (await fetch(url, { cache: "no-store" })).text();
  const ms = performance.now() - t;
  if (text.length !== expect) throw new Error(`fetch ${url}: ${text.length} characters, expected ${expect}`);
  return ms;
}

// `count` built-in pages fetched at once from the local asset origin: their total size and time.
async function fetchPages({ count }) {
  const t = performance.now();
  const texts = await Promise.all(
    Array.from({ length: count }, () => fetch("/local.html", { cache: "no-store" }).then((r) => r.text())),
  );
  return { ms: performance.now() - t, chars: texts.reduce((n, s) => n + s.length, 0) };
}

async function sameText({ path, url }) {
  const [a, b] = await Promise.all([
    invoke("read_file", { path }),
    fetch(url, { cache: "no-store" }).then((r) => r.text()),
  ]);
  return a === b;
}

const jobs = {
  sequential,
  concurrent,
  clock,
  readFile,
  fetchText,
  fetchPages,
  sameText,
  // Whether this is the built-in page and its calls get through.
  ready: () =>
    invoke("window.is_visible").then(
      () => location.href === "quevra://localhost/local.html",
      () => false,
    ),
  // Starts the folder chooser; `picked` tells how it ended.
  pick: () => {
    window.__benchPicked = invoke("pick_folder").then(
      (value) => ({ value }),
      (error) => ({ error: String(error) }),
    );
    return true;
  },
  picked: () => Promise.race([window.__benchPicked, new Promise((r) => setTimeout(() => r(null), 200))]),
  tryRead: ({ path }) =>
    invoke("read_file", { path }).then(
      (t) => ({ length: t.length }),
      (error) => ({ error: String(error) }),
    ),
};

Promise.resolve()
  .then(() => jobs[job.what](job))
  .then(
    (value) => finished({ value }),
    (error) => finished({ error: String(error && error.message ? error.message : error) }),
  );
