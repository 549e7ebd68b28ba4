// Addresses the pages lead to.

// Where the mode tabs of Local Projects go: the web app's chat and its canvas.
export function cloudUrls(serviceOrigin) {
  return { chat: `${serviceOrigin}/chat`, cowork: `${serviceOrigin}/canvas` };
}
