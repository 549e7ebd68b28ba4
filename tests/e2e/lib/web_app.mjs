// A loopback HTTP server standing in for the web app at the service origin.
import { createServer } from "node:http";

export class WebApp {
  static async start(port, host = "127.0.0.1") {
    const app = new WebApp();
    await new Promise((resolve, reject) => {
      app.server.once("error", reject);
      app.server.listen(port, host, resolve);
    });
    return app;
  }

  constructor() {
    this.requests = [];
    this.pages = new Map();  // path -> html
    this.attachments = new Map();  // path -> {name, body, type}
    this.delayMs = 0;
    this.server = createServer((req, res) => this.#serve(req, res));
  }

  page(path, html) {
    this.pages.set(path, html);
  }

  // Answers `path` with `body` as a download: "Content-Disposition: attachment" naming `name`.
  attachment(path, name, body, type = "application/octet-stream") {
    this.attachments.set(path, { name, body, type });
  }

  async #serve(req, res) {
    this.requests.push({ path: req.url, userAgent: req.headers["user-agent"] });
    if (this.delayMs) await new Promise((r) => setTimeout(r, this.delayMs));
    const path = req.url.split("?")[0];
    const attachment = this.attachments.get(path);
    if (attachment) {
      const body = Buffer.from(attachment.body);
      res.writeHead(200, {
        "content-type": attachment.type,
        "content-length": body.length,
        "content-disposition": `attachment; filename*=UTF-8''${encodeURIComponent(attachment.name)}`,
      });
      return res.end(body);
    }
    const html =
      this.pages.get(path) ??
      `<!doctype html><html><head><title>web app ${path}</title></head><body>${path}</body></html>`;
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(html);
  }

  stop() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(resolve));
  }
}
