// Paths and environments for running the real program in tests.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const buildDir = process.env.QUEVRA_BUILD_DIR || join(repo, "build");
export const binary = join(buildDir, "quevra_desktop");
export const artifacts = join(repo, "test-artifacts");

// The origins the test build points at (see scripts/test.sh).
export const servicePort = 47811;
export const serviceOrigin = `http://127.0.0.1:${servicePort}`;
export const localOrigin = "quevra://localhost";
export const appId = "ai.quevra.desktop";

// A private home for one test: configuration, data and cache folders of its own.
export function privateHome() {
  const home = mkdtempSync(join(tmpdir(), "quevra-e2e-"));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    NO_AT_BRIDGE: "1",
    // The graphics driver's shader cache would still be written while the program ends.
    MESA_SHADER_CACHE_DISABLE: "true",
  };
  // The program may still be writing its caches as it ends: retry the removal a few times.
  const cleanup = () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  return { home, env, cleanup };
}
