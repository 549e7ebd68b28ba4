// Build-time constants of the pages. QUEVRA_SERVICE_ORIGIN is replaced by the bundler with the
// build's service origin (build.mjs passes it with --define), so the bundled page carries it as a
// plain string.
/* global QUEVRA_SERVICE_ORIGIN */

export const SERVICE_ORIGIN = QUEVRA_SERVICE_ORIGIN;

// The web app: where the splash forwards to and where the offline page retries.
export const HOME_URL = `${SERVICE_ORIGIN}/chat`;
