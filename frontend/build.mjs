// Builds the self-contained built-in pages.
//
//   node build.mjs --out DIR --service-origin ORIGIN --gateway-origin ORIGIN [--esbuild PATH]
//
// Every page is pages/NAME.html with its script pages/NAME.js and its style sheet pages/NAME.css.
// The bundler turns the script (with the modules it imports) into one minified classic script and
// the style sheet (with its @imports) into one minified sheet; both are put inline in the page,
// together with the partials it includes, so the written DIR/NAME.html needs nothing else to render.
// Beside each page goes DIR/NAME.csp, the Content-Security-Policy header the page is served with
// (empty for a page served without one).
//
// A template marks where things go:
//   <!-- page style -->        the bundled style sheet, as <style>
//   <!-- page script -->       the bundled script, as <script>
//   <!-- include FILE -->      the text of partials/FILE (e.g. the brand mark's SVG)
//   {{SERVICE_ORIGIN}}         the service origin, e.g. https://quevra.ai
//   {{SERVICE_HOST}}           its host name, e.g. quevra.ai
//   {{GATEWAY_ORIGIN}}         the default gateway origin, e.g. https://api.quevra.ai
// In scripts, QUEVRA_SERVICE_ORIGIN and QUEVRA_GATEWAY_ORIGIN stand for the two origins (see
// src/config.js).

import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const FRONTEND_DIR = fileURLToPath(new URL(".", import.meta.url));
const PAGES_DIR = join(FRONTEND_DIR, "pages");
const PARTIALS_DIR = join(FRONTEND_DIR, "partials");

// The file names of the pages, e.g. ["error.html", "index.html", "local.html"].
export function pageNames() {
  return readdirSync(PAGES_DIR)
    .filter((name) => name.endsWith(".html"))
    .sort();
}

// An origin setting must be a bare http(s) origin: scheme, host and port, nothing after.
export function parseOrigin(origin, what = "the service origin") {
  let url;
  try {
    url = new URL(origin);
  } catch {
    throw new Error(`${what} is not a URL: ${origin}`);
  }
  if ((url.protocol !== "https:" && url.protocol !== "http:") || url.origin !== origin) {
    throw new Error(`${what} must be scheme://host[:port] over http(s): ${origin}`);
  }
  return { origin, host: url.hostname };
}

// The page that reaches the workspace commands runs and styles nothing but its own inline script
// and style sheet, named by their hashes; text that slips into it as markup stays inert. It
// connects to its own origin and anywhere over http(s), since the gateway address is the user's
// setting, and it neither frames nor is framed.
function strictPolicy({ script, style }) {
  return [
    "default-src 'none'",
    `script-src '${sha256(script)}'`,
    `style-src '${sha256(style)}'`,
    "img-src data:",
    "connect-src 'self' http: https:",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join("; ");
}

// The pages served with a Content-Security-Policy header, and how it is made from their inline code.
const POLICIES = { "local.html": strictPolicy };

function sha256(text) {
  return `sha256-${createHash("sha256").update(text, "utf8").digest("base64")}`;
}

function escapeHtml(text) {
  return text.replace(
    /[&<>"']/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c],
  );
}

function bundle(esbuild, entry, extraArgs) {
  const args = [
    entry,
    "--bundle",
    "--minify",
    "--charset=utf8",
    "--legal-comments=none",
    "--log-level=warning",
    ...extraArgs,
  ];
  const run = spawnSync(esbuild, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (run.error) throw new Error(`cannot run ${esbuild}: ${run.error.message}`);
  if (run.status !== 0) throw new Error(`${esbuild} failed on ${entry}:\n${run.stderr}`);
  if (run.stderr.trim()) process.stderr.write(run.stderr);
  return run.stdout.trim();
}

// Makes bundled code safe to put inline in an element `tag`: the HTML parser must not end the
// element early at a "</script" inside a string, nor be sent into its escaped states by "<!--".
// The bundler prints such text only inside literals (strings, templates, regular expressions),
// where an escaped "<" means the same.
export function inlineSafe(tag, code) {
  if (tag === "script") return code.replace(/<(?=\/script|!--)/gi, "\\x3C");
  return code.replace(/<(?=\/style)/gi, "\\3C ");
}

function replaceMarker(html, marker, replacement, from) {
  const parts = html.split(marker);
  if (parts.length !== 2) {
    throw new Error(`${from}: expected one "${marker}", found ${parts.length - 1}`);
  }
  return parts[0] + replacement + parts[1];
}

// Builds one page; returns its HTML and its Content-Security-Policy ("" for none).
export function buildPage(name, { serviceOrigin, gatewayOrigin, esbuild = "esbuild" }) {
  const { origin, host } = parseOrigin(serviceOrigin);
  const gateway = parseOrigin(gatewayOrigin, "the gateway origin").origin;
  const stem = basename(name, ".html");
  const from = `pages/${name}`;
  let html = readFileSync(join(PAGES_DIR, name), "utf8");

  html = html.replace(/<!--\s*include\s+([\w.-]+)\s*-->/g, (_, file) =>
    readFileSync(join(PARTIALS_DIR, file), "utf8").trim(),
  );
  html = html.replaceAll("{{SERVICE_ORIGIN}}", escapeHtml(origin));
  html = html.replaceAll("{{SERVICE_HOST}}", escapeHtml(host));
  html = html.replaceAll("{{GATEWAY_ORIGIN}}", escapeHtml(gateway));
  const unknown = html.match(/\{\{[^}]*\}\}/);
  if (unknown) throw new Error(`${from}: unknown placeholder ${unknown[0]}`);

  const style = inlineSafe("style", bundle(esbuild, join(PAGES_DIR, `${stem}.css`), []));
  const script = inlineSafe(
    "script",
    bundle(esbuild, join(PAGES_DIR, `${stem}.js`), [
      "--format=iife",
      `--define:QUEVRA_SERVICE_ORIGIN=${JSON.stringify(origin)}`,
      `--define:QUEVRA_GATEWAY_ORIGIN=${JSON.stringify(gateway)}`,
    ]),
  );
  // Markers are replaced last, so nothing inside the bundles is taken for a marker.
  html = replaceMarker(html, "<!-- page style -->", `<style>${style}</style>`, from);
  html = replaceMarker(html, "<!-- page script -->", `<script>${script}</script>`, from);
  const policy = POLICIES[name]?.({ script, style }) ?? "";
  return { html, policy };
}

// Builds every page into outDir; returns the written files as [{ name, path, size, policy }].
export function buildPages({ outDir, serviceOrigin, gatewayOrigin, esbuild = "esbuild" }) {
  mkdirSync(outDir, { recursive: true });
  return pageNames().map((name) => {
    const { html, policy } = buildPage(name, { serviceOrigin, gatewayOrigin, esbuild });
    const path = join(outDir, name);
    writeFileSync(path, html);
    writeFileSync(join(outDir, `${basename(name, ".html")}.csp`), policy);
    return { name, path, size: Buffer.byteLength(html), policy };
  });
}

const USAGE =
  "usage: node build.mjs --out DIR --service-origin ORIGIN --gateway-origin ORIGIN [--esbuild PATH]";

function parseArgs(argv) {
  const options = { esbuild: "esbuild" };
  const names = {
    "--out": "outDir",
    "--service-origin": "serviceOrigin",
    "--gateway-origin": "gatewayOrigin",
    "--esbuild": "esbuild",
  };
  for (let i = 0; i < argv.length; i += 2) {
    const key = names[argv[i]];
    if (!key || i + 1 >= argv.length) throw new Error(USAGE);
    options[key] = argv[i + 1];
  }
  if (!options.outDir || !options.serviceOrigin || !options.gatewayOrigin) throw new Error(USAGE);
  return options;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  try {
    buildPages(parseArgs(process.argv.slice(2)));
  } catch (error) {
    process.stderr.write(`build.mjs: ${error.message}\n`);
    process.exit(1);
  }
}
