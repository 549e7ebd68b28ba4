// Runs in the Local Projects page, bundled and handed over through WebDriver's execute/async. It
// watches one agent turn as the page runs it (the page's own code is left as it is), and runs the
// page's stream parser alone on the bytes that turn received. Times are the page's clock, in ms.
//
// What is timed:
//  - the page's fetch is wrapped so that the gateway's body reaches the agent through a reader of
//    ours, which notes when each chunk is handed on (and keeps the chunks for the parser run);
//  - "painted" is the first animation frame callback after a change of the agent's bubble;
//  - the turn's end is the stop control hiding again, its start the Enter that sent the message.
import { StreamParser } from "../../frontend/src/agent/gateway.js";
import { AGENT } from "../../frontend/src/ui/chat.js";
import { createReader, createScanner } from "../../frontend/src/ui/markdown.js";

const now = () => performance.now();

// The frame after a change: the page forces the layout of a new text as it scrolls to it, so by
// this frame's callbacks the text is laid out and this is the frame that paints it.
// Where the engine runs no frames at all (a virtual display may leave the page without any), the
// text is laid out at once instead and that moment counts: `window.__noFrames` says so.
function nextFrame(done) {
  let called = false;
  const once = (t) => {
    if (!called) done(t);
    called = true;
  };
  const fallback = setTimeout(() => {
    window.__noFrames = true;
    once(laidOut);
  }, 200);
  document.getElementById("chat").scrollHeight;
  const laidOut = now();
  requestAnimationFrame(() => {
    clearTimeout(fallback);
    once(now());
  });
}

function frameGaps(count) {
  return new Promise((resolve) => {
    const stamps = [];
    const tick = (t) => {
      stamps.push(t);
      if (stamps.length > count) resolve(stamps.slice(1).map((s, i) => s - stamps[i]));
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    setTimeout(() => {
      if (stamps.length > 1) resolve(stamps.slice(1).map((s, i) => s - stamps[i]));
      else resolve([NaN]);
    }, 2000);
  });
}

// Notes the longest gap between the links of a chain of zero-delay timers: the longest task (with
// its rendering) that ran in between, plus the timers' own clamp of a few ms.
function taskProbe() {
  let last = now();
  let longest = 0;
  let running = true;
  const tick = () => {
    const t = now();
    longest = Math.max(longest, t - last);
    last = t;
    if (running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  return () => {
    running = false;
    return longest;
  };
}

// Where the page's renderer cuts `text` into sections: [start, goes on with a paragraph] each.
function sectionsOf(text) {
  return [[0, false], ...createScanner().scan(text)];
}

// The answer's bubble as the page ends up showing it: its sections (which never change once the
// next has begun), and the length of the text of the last one, which is always read. (Only that one
// is read here: the bench's own garbage would weigh on the turn.)
function finalShape(text) {
  const sections = sectionsOf(text);
  const [start, goesOn] = sections.at(-1);
  const last = document.createElement("div");
  createReader(document, last, goesOn).append(text.slice(start));
  return { sections: sections.length, last: last.textContent.length };
}

// Whether the bubble holds the whole answer: each section either read into elements as the renderer
// reads its text, or (finished away from the view, not read yet) holding that text as it is.
function wholeAnswer(bubble, text) {
  const cuts = sectionsOf(text);
  const starts = [...cuts.map(([at]) => at), text.length];
  const goesOn = cuts.map(([, on]) => on);
  const sections = [...bubble.children];
  if (sections.length !== starts.length - 1) return `${sections.length} sections of ${starts.length - 1}`;
  for (const [i, section] of sections.entries()) {
    const source = text.slice(starts[i], starts[i + 1]);
    if (section.classList.contains("md-raw")) {
      if (section.textContent !== source) return `section ${i} holds another text`;
      continue;
    }
    const read = document.createElement("div");
    createReader(document, read, goesOn[i]).append(source);
    if (section.textContent !== read.textContent) return `section ${i} shows another text`;
  }
  return null;
}

// How far the bubble is: its sections and the length of the last one's text. Cheap however long
// the answer grows, so that watching does not weigh on the page.
function progress(bubble) {
  const sections = bubble?.children.length ?? 0;
  return { sections, last: sections > 0 ? bubble.lastElementChild.textContent.length : 0 };
}

const settle = (node) => node.getBoundingClientRect() && document.body.offsetHeight;

function wrapFetch(turn) {
  const fetch = window.fetch;
  window.fetch = async function (...args) {
    const response = await fetch.apply(this, args);
    if (!response.body) return response;
    const reader = response.body.getReader();
    const body = new ReadableStream({
      async pull(controller) {
        const { done, value } = await reader.read();
        if (done) {
          controller.close();
          return;
        }
        const t = now();
        turn.firstChunk ??= t;
        turn.lastChunk = t;
        turn.chunks.push(value);
        turn.delivered.push([t, value.length]);
        controller.enqueue(value);
      },
      cancel: (reason) => reader.cancel(reason),
    });
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}

// The agent's bubble of this turn (the column holds only this turn's messages).
function agentBubble(chat) {
  for (const msg of chat.querySelectorAll(".msg")) {
    if (msg.querySelector(".who")?.textContent === AGENT) return msg.querySelector(".bubble");
  }
  return null;
}

const jobs = {
  // Before the message is sent: the page's frame interval, then the watchers.
  async watch({ expected, text, frames }) {
    const gaps = await frameGaps(frames);
    const turn = { expected, text, chunks: [], delivered: [], texts: [] };
    // The answer is read as Markdown: its bubble ends with the text the renderer gives for it.
    const shown = finalShape(text);
    let ended;
    turn.ended = new Promise((resolve) => (ended = resolve));
    const check = () => {
      if (turn.firstPaint !== undefined && turn.finalPaint !== undefined && turn.turnEnd !== undefined) ended();
    };
    window.__agentStream = turn;
    wrapFetch(turn);
    turn.stopProbe = taskProbe();

    document.addEventListener(
      "keydown",
      (event) => {
        if (event.key === "Enter") turn.send ??= now();
      },
      { capture: true },
    );
    const chat = document.getElementById("chat");
    let bubble = null;
    new MutationObserver(() => {
      bubble ??= agentBubble(chat);
      const { sections, last } = progress(bubble);
      if (sections !== turn.texts.at(-1)?.[1] || last !== turn.texts.at(-1)?.[2]) turn.texts.push([now(), sections, last]);
      if (sections > 0 && last > 0 && turn.firstText === undefined) {
        turn.firstText = now();
        nextFrame((t) => ((turn.firstPaint = t), check()));
      }
      const done = sections === shown.sections && last === shown.last;
      if (turn.finalText === undefined && done) {
        turn.finalText = now();
        nextFrame((t) => ((turn.finalPaint = t), check()));
      }
    }).observe(chat, { childList: true, subtree: true, characterData: true });
    const stop = document.getElementById("btnStop");
    new MutationObserver(() => {
      if (!stop.hidden || turn.send === undefined || turn.turnEnd !== undefined) return;
      turn.turnEnd = now();
      check();
      // A turn that ended without the whole text shows why.
      setTimeout(ended, 60000);
    }).observe(stop, { attributes: true, attributeFilter: ["hidden"] });
    return { gaps };
  },

  async result() {
    const turn = window.__agentStream;
    await turn.ended;
    const longest = turn.stopProbe();
    if (turn.finalPaint === undefined) {
      const text = agentBubble(document.getElementById("chat"))?.textContent ?? "(no agent message)";
      throw new Error(`the turn ended without the whole reply: ${text.slice(0, 200)}`);
    }
    const wrong = wholeAnswer(agentBubble(document.getElementById("chat")), turn.text);
    if (wrong !== null) throw new Error(`the bubble does not hold the whole reply: ${wrong}`);
    return {
      noFrames: window.__noFrames === true,
      stream: turn.finalPaint - turn.firstChunk,
      firstPaint: turn.firstPaint - turn.firstChunk,
      wall: turn.turnEnd - turn.send,
      delivery: turn.lastChunk - turn.firstChunk,
      sendToFirstChunk: turn.firstChunk - turn.send,
      // Where the time went, from the first chunk.
      steps: {
        firstText: turn.firstText - turn.firstChunk,
        lastChunk: turn.lastChunk - turn.firstChunk,
        finalText: turn.finalText - turn.firstChunk,
        turnEnd: turn.turnEnd - turn.firstChunk,
        chunks: turn.delivered.map(([t, length]) => [t - turn.firstChunk, length]),
        texts: turn.texts.map(([t, sections, last]) => [t - turn.firstChunk, sections, last]),
      },
      longest,
      chunks: turn.chunks.length,
      bytes: turn.chunks.reduce((sum, c) => sum + c.length, 0),
    };
  },

  // The floor the page cannot go below: the same stream asked for again and read through the same
  // wrapped fetch by a reader that does nothing else, from its first chunk to its last.
  async delivery({ url }) {
    const response = await window.fetch(url, { method: "POST", body: "{}" });
    const reader = response.body.getReader();
    let first;
    let last;
    for (;;) {
      const { done } = await reader.read();
      if (done) break;
      last = now();
      first ??= last;
    }
    return { delivery: last - first };
  },

  // The page's parser alone on the same chunks: the first run in a fresh copy of its code, as the
  // page's own first turn after loading runs it, then a few more.
  parser({ runs }) {
    const { chunks, expected } = window.__agentStream;
    const times = [];
    for (let r = 0; r < runs; r++) {
      const t = now();
      const parser = new StreamParser();
      for (const chunk of chunks) parser.push(chunk);
      const { content } = parser.result();
      times.push(now() - t);
      if (content.length !== expected) throw new Error(`the parser read ${content.length} of ${expected} characters`);
    }
    return { times };
  },

  // What the engine takes to show the reply at all: the same text set once into a fresh agent
  // message in the emptied column and scrolled to, as the page does, whole; and cut at line ends
  // into blocks of about 16 KB that the engine may leave unlaid while off screen.
  layout() {
    const { chunks } = window.__agentStream;
    const parser = new StreamParser();
    for (const chunk of chunks) parser.push(chunk);
    const text = parser.result().content;
    text.charCodeAt(text.length - 1); // one whole string, as the page hands it over
    const blocks = [];
    for (let start = 0; start < text.length; ) {
      const end = text.indexOf("\n", start + 16384) + 1 || text.length;
      blocks.push(Object.assign(document.createElement("div"), { textContent: text.slice(start, end) }));
      blocks.at(-1).style = "content-visibility: auto; contain-intrinsic-size: auto 20em";
      start = end;
    }
    const chat = document.getElementById("chat");
    const show = (fill) => {
      chat.replaceChildren();
      chat.scrollHeight;
      const msg = document.createElement("div");
      msg.className = "msg";
      msg.append(Object.assign(document.createElement("div"), { className: "who", textContent: AGENT }));
      const bubble = Object.assign(document.createElement("div"), { className: "bubble" });
      msg.append(bubble);
      const t = now();
      chat.append(msg);
      fill(bubble);
      chat.scrollTop = chat.scrollHeight;
      return now() - t;
    };
    return { whole: show((bubble) => (bubble.textContent = text)), blocks: show((bubble) => bubble.append(...blocks)) };
  },
};

// Opening stored sessions in the page (its folder open): a short one and a long one of `long`
// messages (tool calls and their answers among them, and an answer of `answerBytes`), in turns,
// each from the click on its row to the column laid out; the longest task meanwhile.
jobs.sessions = async ({ long, answerBytes, rounds }) => {
  const KEY = "quevra.local.sessions.v1";
  const stored = JSON.parse(localStorage.getItem(KEY) || "[]");
  const { root, name } = stored[0];
  const line = "Агент читает файл проекта и отвечает: const value = compute(x); return value;\n";
  const answer = line.repeat(Math.ceil(answerBytes / line.length)).slice(0, answerBytes);
  const system = { role: "system", content: "system" };
  const shortMessages = [system, { role: "user", content: "Привет" }, { role: "assistant", content: "Здравствуйте!" }, { role: "user", content: "Что в README?" }];
  const longMessages = [system];
  for (let i = 0; longMessages.length < long - 1; i++) {
    longMessages.push({ role: "user", content: `Задача ${i}: прочитай файл src/file_${i}.ts и поправь ошибку.` });
    longMessages.push({
      role: "assistant",
      content: "",
      tool_calls: [{ id: `call_${i}`, type: "function", function: { name: "read_file", arguments: JSON.stringify({ path: `src/file_${i}.ts` }) } }],
    });
    longMessages.push({ role: "tool", tool_call_id: `call_${i}`, content: `Содержимое src/file_${i}.ts:\n${line.repeat(20)}` });
    longMessages.push({ role: "assistant", content: `Готово: в src/file_${i}.ts исправлено.\n${line.repeat(3)}` });
  }
  longMessages.length = long - 1;
  longMessages.push({ role: "assistant", content: answer });
  const records = [
    { id: "bench-short", root, name, title: "короткая", updated: Date.now() - 1000, messages: shortMessages },
    { id: "bench-long", root, name, title: "длинная", updated: Date.now() - 2000, messages: longMessages },
  ];
  localStorage.setItem(KEY, JSON.stringify(records));
  document.getElementById("btnNewSession").click(); // the list is drawn again from the storage
  const chat = document.getElementById("chat");
  const rowOf = (title) => [...document.querySelectorAll("#sessions .sess")].find((row) => row.textContent.includes(title));
  const times = { short: [], long: [] };
  const whole = { short: [], long: [] };
  const expected = { short: null, long: null };
  const stop = taskProbe();
  // How far the last answer is: its sections, and the length of the last one's text.
  const lastShape = () => {
    const bubble = [...chat.querySelectorAll(".msg .bubble")].at(-1);
    return bubble ? `${bubble.children.length} ${bubble.lastElementChild?.textContent.length}` : "";
  };
  // The column holds the whole conversation: as many messages as a first complete showing had
  // (taken once it stood still), the last answer whole.
  const complete = (kind) => {
    const count = chat.querySelectorAll(".msg").length;
    const last = lastShape();
    return expected[kind] === null ? null : count === expected[kind].count && last === expected[kind].last;
  };
  for (let r = 0; r < rounds; r++) {
    for (const [kind, title] of [["short", "короткая"], ["long", "длинная"]]) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      const t = now();
      rowOf(title).click();
      settle(chat);
      times[kind].push(now() - t);
      if (expected[kind] === null) {
        // The first time, until nothing more comes in for 300 ms.
        let seen = "";
        for (let still = now(); now() - still < 300; await new Promise((resolve) => setTimeout(resolve, 10))) {
          const shape = `${chat.querySelectorAll(".msg").length} ${chat.textContent.length}`;
          if (shape !== seen) (seen = shape), (still = now());
        }
        expected[kind] = {
          count: chat.querySelectorAll(".msg").length,
          last: lastShape(),
        };
        continue;
      }
      while (!complete(kind)) await new Promise((resolve) => setTimeout(resolve, 5));
      whole[kind].push(now() - t);
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 50));
  const longest = stop();
  const shown = chat.querySelectorAll(".msg").length;
  const lastWhole = wholeAnswer([...chat.querySelectorAll(".msg .bubble")].at(-1), answer) === null;
  localStorage.removeItem(KEY);
  return { times, whole, longest, shown, lastWhole };
};

export function run(job) {
  return jobs[job.what](job);
}
