// A loopback update server at the gateway origin: answers each path as the test sets it, and
// records every request. A release is made with the real minisign program.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

export class UpdateServer {
  static async start(port, host = "127.0.0.1") {
    const server = new UpdateServer(`http://${host}:${port}`);
    await new Promise((resolve, reject) => {
      server.server.once("error", reject);
      server.server.listen(port, host, resolve);
    });
    return server;
  }

  constructor(origin) {
    this.origin = origin;
    this.requests = [];
    this.answers = new Map(); // path -> {status, body, headers, stallAfter}
    this.server = createServer((req, res) => this.#serve(req, res));
  }

  // `answer` is {status, body (string or Buffer), headers, stallAfter (bytes sent before going
  // silent), delayMs (before answering)}.
  answer(path, answer) {
    this.answers.set(path, answer);
  }

  async #serve(req, res) {
    this.requests.push(req.url);
    const answer = this.answers.get(req.url) ?? { status: 404, body: "" };
    if (answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
    const body = Buffer.from(answer.body ?? "");
    res.writeHead(answer.status, { "content-length": body.length, ...(answer.headers ?? {}) });
    if (answer.stallAfter !== undefined) {
      res.write(body.subarray(0, answer.stallAfter)); // and nothing more
      return;
    }
    res.end(body);
  }

  stop() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(resolve));
  }
}

// The trusted comment that binds a signature to one release, as the release tool writes it.
export const releaseComment = (version, target = "linux-x86_64") =>
  `timestamp:1765790000\tfile:quevra-desktop_${version}_amd64.deb\tversion:${version}\ttarget:${target}`;

// Signs `file` with the key at `key` (made by `minisign -G -W`) as release `version` and returns
// the .minisig text.
export function minisign(key, file, { legacy = false, version = "0.2.0", comment = releaseComment(version) } = {}) {
  const args = ["-S", "-s", key, "-m", file, "-t", comment];
  if (legacy) args.push("-l");
  execFileSync("minisign", args, { stdio: "ignore" });
  return readFileSync(`${file}.minisig`, "utf8");
}

export function makeKey(dir, name) {
  execFileSync("minisign", ["-G", "-W", "-p", join(dir, `${name}.pub`), "-s", join(dir, `${name}.key`)], {
    stdio: "ignore",
  });
  return join(dir, `${name}.key`);
}

export function manifest(version, url, minisig, platform = "linux-x86_64") {
  return JSON.stringify({
    version,
    date: "2026-12-15T10:00:00Z",
    notes: "Faster, with fewer faults.",
    packages: { [platform]: { url, minisig } },
  });
}

export { writeFileSync };
