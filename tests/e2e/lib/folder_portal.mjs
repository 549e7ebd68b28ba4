// Starts the test desktop portal that answers the program's folder chooser.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { repo } from "./program.mjs";

export class FolderPortal {
  static async start(dir) {
    const answers = join(dir, "portal-answer");
    writeFileSync(answers, "cancel");
    // Debian's python3 has the GObject bindings; another python3 on PATH may not.
    const child = spawn("/usr/bin/python3", [join(repo, "tests/e2e/lib/folder_portal.py"), answers], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    await new Promise((resolve, reject) => {
      child.stdout.once("data", resolve);
      child.once("exit", (code) => reject(new Error(`the portal ended with ${code}`)));
    });
    return new FolderPortal(child, answers);
  }

  constructor(child, answers) {
    this.child = child;
    this.answers = answers;
  }

  // The next chooser picks this folder (a path), or is cancelled (null).
  answer(folder) {
    writeFileSync(this.answers, folder === null ? "cancel" : "file://" + encodeURI(folder));
  }

  // Every request so far: {title, directory, modal, current_folder}.
  requests() {
    if (!existsSync(`${this.answers}.log`)) return [];
    return readFileSync(`${this.answers}.log`, "utf8").trim().split("\n").map((line) => JSON.parse(line));
  }

  stop() {
    this.child.kill();
  }
}
