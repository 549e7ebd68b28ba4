// The built pages as the program stores them: built here from the sources into a temporary folder,
// then read as text and, for their scripts, run against a small fake of the page.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import vm from "node:vm";

import { buildPages, inlineSafe, parseOrigin } from "../build.mjs";

const ORIGIN = "http://127.0.0.1:47999";
const GATEWAY = "http://127.0.0.1:47998";
const HOME = `${ORIGIN}/chat`;

let outDir;
const pages = {};
const policies = {};

before(() => {
  outDir = mkdtempSync(join(tmpdir(), "quevra-pages-"));
  for (const { name, path } of buildPages({ outDir, serviceOrigin: ORIGIN, gatewayOrigin: GATEWAY })) {
    pages[name] = readFileSync(path, "utf8");
    policies[name] = readFileSync(path.replace(/\.html$/, ".csp"), "utf8");
  }
});

after(() => rmSync(outDir, { recursive: true, force: true }));

function inlineBlocks(html, tag) {
  return [...html.matchAll(new RegExp(`<${tag}\\b[^>]*>([\\s\\S]*?)</${tag}>`, "gi"))].map(
    (m) => m[1],
  );
}

// The markup alone, without the inline script and style sheet.
function markup(html) {
  return html.replace(/<(script|style)\b[^>]*>[\s\S]*?<\/\1>/gi, "");
}

// What a reader sees: the text of the body, tags dropped and white space collapsed.
function visibleText(html) {
  const body = markup(html).match(/<body\b[^>]*>([\s\S]*)<\/body>/i)[1];
  return body
    .replace(/<[^>]+>/g, " ")
    .replace(/\s+/g, " ")
    .replace(/ ([.,…])/g, "$1")
    .trim();
}

function runScript(html, globals) {
  const [script] = inlineBlocks(html, "script");
  vm.runInNewContext(script, globals);
}

describe("built pages", () => {
  it("are the three pages of the program", () => {
    assert.deepEqual(Object.keys(pages).sort(), ["error.html", "index.html", "local.html"]);
  });

  it("carry exactly one inline style sheet and one inline script, with no markers left", () => {
    for (const [name, html] of Object.entries(pages)) {
      assert.equal(inlineBlocks(html, "style").length, 1, name);
      assert.equal(inlineBlocks(html, "script").length, 1, name);
      assert.doesNotMatch(html, /<!--\s*(page|include)\b|\{\{/, name);
    }
  });

  it("load nothing from anywhere: no external script, style sheet, font or image", () => {
    for (const [name, html] of Object.entries(pages)) {
      const links = [
        ...markup(html).matchAll(/\s(?:src|href|srcset|action|poster|data)\s*=\s*"([^"]*)"/gi),
      ].map((m) => m[1]);
      // The splash's small line links to the service; following it is a navigation, not a load.
      const allowed = name === "index.html" ? [ORIGIN] : [];
      const external = links.filter((url) => !url.startsWith("data:") && !url.startsWith("#"));
      assert.deepEqual(external, allowed, name);

      const css = inlineBlocks(html, "style").join("") + markup(html);
      assert.doesNotMatch(css, /@import|@font-face/i, name);
      for (const [, target] of css.matchAll(/url\(\s*['"]?([^'")]*)/gi)) {
        assert.match(target, /^(#|data:)/, `${name}: url(${target})`);
      }

      // Local Projects talks to the model gateway; the splash and offline pages reach nothing.
      const [script] = inlineBlocks(html, "script");
      if (name === "local.html") continue;
      assert.doesNotMatch(script, /\bfetch\(|XMLHttpRequest|\bimport\(|WebSocket|EventSource/, name);
    }
  });

  it("local.html is served with a strict policy naming its own inline script and style sheet", () => {
    const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
    const [script] = inlineBlocks(pages["local.html"], "script");
    const [style] = inlineBlocks(pages["local.html"], "style");
    assert.equal(
      policies["local.html"],
      `default-src 'none'; script-src ${hash(script)}; style-src ${hash(style)}; img-src data:; ` +
        "connect-src 'self' http: https:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
    );
    assert.doesNotMatch(markup(pages["local.html"]), /\sstyle=|\son[a-z]+=/i, "no inline attributes to allow");
    assert.equal(policies["index.html"], "");
    assert.equal(policies["error.html"], "");
  });

  it("puts code inline that holds what would end or escape its element", () => {
    const code = 'globalThis.out=["</script><!--",`</SCRIPT >`,/<\\/script>/.source,"<!-- <script>"];';
    const safe = inlineSafe("script", code);
    assert.doesNotMatch(safe, /<\/script|<!--/i);
    const sandbox = {};
    vm.runInNewContext(safe, sandbox);
    assert.deepEqual(Array.from(sandbox.out), ["</script><!--", "</SCRIPT >", "<\\/script>", "<!-- <script>"]);
    assert.equal(inlineSafe("style", 'a::after{content:"</style>"}'), 'a::after{content:"\\3C /style>"}');
  });

  const texts = [
    {
      page: "index.html",
      lang: "en",
      title: "QUEVRA",
      text: ["QUEVRA", "Один ключ — десятки моделей.", "Loading 127.0.0.1…"],
    },
    {
      page: "error.html",
      lang: "ru",
      title: "QUEVRA — Нет соединения",
      text: [
        "QUEVRA",
        "Нет соединения",
        "Не удалось подключиться к 127.0.0.1. Проверьте интернет и попробуйте снова.",
        "No connection — check your internet and try again.",
        "Повторить",
        "Если это повторяется, сервис может быть временно недоступен.",
      ],
    },
    {
      page: "local.html",
      lang: "ru",
      title: "QUEVRA — Локальные проекты",
      text: [
        "QUEVRA",
        "Chat Code Cowork",
        "Новая сессия",
        "Сессии",
        "Ключ Открыть папку",
        "Code · Локальный проект",
        "Проект",
        "Агент",
        "Отправить",
        "Вставьте ваш ключ из личного кабинета QUEVRA. Он хранится локально на этом компьютере и используется только для запросов агента.",
        "API-ключ",
        "Адрес шлюза (необязательно)",
        "Отмена Сохранить",
      ],
    },
  ];
  for (const { page, lang, title, text } of texts) {
    it(`${page} reads as written, in its language`, () => {
      const html = pages[page];
      assert.match(html, new RegExp(`<html lang="${lang}">`));
      assert.equal(html.match(/<title>([^<]*)<\/title>/)[1], title);
      const shown = visibleText(html);
      for (const line of text) assert.ok(shown.includes(line), `${page}: "${line}" in "${shown}"`);
      assert.match(html, /<svg class="mark"[^>]*role="img"[^>]*aria-label="QUEVRA"/);
    });
  }

  it("index.html links its small line to the service, named by its host", () => {
    assert.match(pages["index.html"], /Loading <a href="http:\/\/127\.0\.0\.1:47999">127\.0\.0\.1<\/a>…/);
  });

  it("error.html shows the host in bold and starts with Retry enabled, the spinner hidden", () => {
    const html = pages["error.html"];
    assert.match(html, /подключиться к <b>127\.0\.0\.1<\/b>\./);
    assert.match(html, /<button id="retry"(?![^>]*disabled)[^>]*>Повторить<\/button>/);
    assert.match(html, /<div id="spinner"[^>]*\bhidden\b/);
  });

  it("index.html's script replaces the page with the web app after 1500 ms", () => {
    const navigations = [];
    const timers = [];
    const location = { protocol: "quevra:", replace: (url) => navigations.push(["replace", url]) };
    const window = { location, setTimeout: (callback, delay) => timers.push({ callback, delay }) };
    runScript(pages["index.html"], { window });
    assert.deepEqual(
      timers.map((t) => t.delay),
      [1500],
    );
    timers[0].callback();
    assert.deepEqual(navigations, [["replace", HOME]]);
  });

  it("error.html's script retries on a click and on the online event", () => {
    for (const event of ["click", "online"]) {
      const navigations = [];
      const button = Object.assign(new EventTarget(), { disabled: false });
      const spinner = { hidden: true };
      const location = { assign: (url) => navigations.push(["assign", url]) };
      const window = Object.assign(new EventTarget(), { location });
      const document = { getElementById: (id) => ({ retry: button, spinner })[id] };
      runScript(pages["error.html"], { window, document });
      (event === "click" ? button : window).dispatchEvent(new Event(event));
      assert.deepEqual(
        [button.disabled, spinner.hidden, navigations],
        [true, false, [["assign", HOME]]],
        event,
      );
    }
  });
});

describe("service origin", () => {
  const cases = [
    { origin: "https://quevra.ai", host: "quevra.ai" },
    { origin: "http://127.0.0.1:47811", host: "127.0.0.1" },
    { origin: "https://quevra.ai/", error: /scheme:\/\/host/ },
    { origin: "https://quevra.ai/chat", error: /scheme:\/\/host/ },
    { origin: "ftp://quevra.ai", error: /scheme:\/\/host/ },
    { origin: "quevra.ai", error: /not a URL/ },
  ];
  for (const { origin, host, error } of cases) {
    it(`${origin} ${error ? "is refused" : `shows as ${host}`}`, () => {
      if (error) assert.throws(() => parseOrigin(origin), error);
      else assert.deepEqual(parseOrigin(origin), { origin, host });
    });
  }
});
