// A default URL handler that records what it is given: a private .desktop file made the default
// for web, mail and phone links in the test's own XDG folders.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const SCHEMES = ["http", "https", "mailto", "tel", "ftp"];

// Installs the handler into `env` (the private home of one test); returns its log reader.
export function recordingUrlHandler(env) {
  const apps = join(env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const log = join(env.HOME, "opened-urls.log");
  const script = join(env.HOME, "record-url.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, "record-url.desktop"),
    "[Desktop Entry]\nType=Application\nName=Record URL\n" +
      `Exec=${script} %u\n` +
      `MimeType=${SCHEMES.map((s) => `x-scheme-handler/${s};`).join("")}\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\n" + SCHEMES.map((s) => `x-scheme-handler/${s}=record-url.desktop\n`).join(""),
  );
  return {
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
  };
}
