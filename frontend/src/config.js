// Build-time constants of the pages. QUEVRA_SERVICE_ORIGIN and QUEVRA_GATEWAY_ORIGIN are replaced
// by the bundler with the build's origins (build.mjs passes them with --define), so the bundled
// page carries them as plain strings.
/* global QUEVRA_SERVICE_ORIGIN, QUEVRA_GATEWAY_ORIGIN */

export const SERVICE_ORIGIN = QUEVRA_SERVICE_ORIGIN;

// The model gateway the agent talks to unless the user set another address.
export const GATEWAY_ORIGIN = QUEVRA_GATEWAY_ORIGIN;

// The web app: where the splash forwards to and where the offline page retries.
export const HOME_URL = `${SERVICE_ORIGIN}/chat`;
