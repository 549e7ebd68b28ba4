// A loopback model gateway that speaks the chat completions protocol the agent uses: it allows the
// local pages' origin, records each request, and answers each with the next scripted reply, as a
// server-sent event stream or as a plain failure.
import { createServer } from "node:http";

export const gatewayPort = 47812;
export const gatewayOrigin = `http://127.0.0.1:${gatewayPort}`;
// An endless reply stops sending, and holds the stream open, after this many bytes: far past every
// bound of the page's, so the page still meets them, but a page that stopped reading while the
// engine kept taking the stream in cannot fill the machine's memory (one run took 10 GB).
export const ENDLESS_CAP = 512 * 1024 * 1024;

// Stream pieces, in the shapes gateways send.
export const sse = {
  data: (chunk) => `data: ${JSON.stringify(chunk)}\n\n`,
  text: (content) => sse.data({ choices: [{ index: 0, delta: { content } }] }),
  call: (index, id, name, args) =>
    sse.data({
      choices: [{ index: 0, delta: { tool_calls: [{ index, id, type: "function", function: { name, arguments: args } }] } }],
    }),
  done: "data: [DONE]\n\n",
};

// Replies:
//   gateway.reply([chunk, ...])                      a stream of these chunks, then the end
//   gateway.reply({ chunks, gapMs, hold })           the same, a pause between chunks; `hold`
//                                                     keeps the stream open after the last one
//   gateway.reply({ status, body })                  a failure with this status and JSON body
//   gateway.reply({ silent: true })                  no answer at all until the client gives up
//   gateway.reply({ chunks, keepAliveMs })           the chunks, then a keep-alive comment this
//                                                     often until the client goes away
//   gateway.reply({ chunks, endless })               the chunks, then `endless` again and again,
//                                                     as fast as the client reads, until it goes away
//                                                     (or ENDLESS_CAP bytes are sent: then it holds)
//   gateway.reply({ status, location })              a redirect to `location`
// A request with no reply left gets a short text answer. `hits` records every request that
// reaches the server, preflights included; `sent` counts the bytes of each streamed reply handed
// to the socket so far.
//
// GET /v1/models answers with `gateway.models`: { status, body } as it is, or else a list of ids
// (or of model records) in the list shape. Unset, it is a 404, as from a gateway without the
// list. `modelRequests` records the headers of each.
export class Gateway {
  static async start(port = gatewayPort) {
    const gateway = new Gateway();
    await new Promise((resolve, reject) => {
      gateway.server.once("error", reject);
      gateway.server.listen(port, "127.0.0.1", resolve);
    });
    return gateway;
  }

  constructor() {
    this.requests = []; // { headers, body } of each completion request
    this.replies = [];
    this.closed = []; // the index of each request whose client went away before the reply ended
    this.hits = []; // "METHOD url" of every request, preflights included
    this.models = null; // what GET /v1/models answers
    this.modelRequests = []; // { headers } of each
    this.sent = []; // the bytes of the streamed reply to each request handed to the socket so far
    this.server = createServer((req, res) => this.#serve(req, res));
  }

  reply(...replies) {
    this.replies.push(...replies);
  }

  // The tool messages the model received in request `n`.
  toolResults(n) {
    return this.requests[n].body.messages.filter((m) => m.role === "tool").map((m) => m.content);
  }

  #cors(req, res) {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "POST");
  }

  async #serve(req, res) {
    this.hits.push(`${req.method} ${req.url}`);
    this.#cors(req, res);
    if (req.method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    if (req.method === "GET" && req.url === "/v1/models") {
      this.#serveModels(req, res);
      return;
    }
    const pieces = [];
    for await (const piece of req) pieces.push(piece);
    const raw = Buffer.concat(pieces).toString("utf8");
    const index = this.requests.push({ url: req.url, headers: req.headers, body: JSON.parse(raw) }) - 1;
    res.on("close", () => {
      if (!res.writableFinished) this.closed.push(index);
    });
    let reply = this.replies.shift() ?? [sse.text("Готово."), sse.done];
    if (Array.isArray(reply)) reply = { chunks: reply };
    if (reply.silent) return; // the socket stays open; the client's limit or stop ends it
    if (reply.location) {
      res.writeHead(reply.status, { location: reply.location }).end();
      return;
    }
    if (reply.status) {
      res.writeHead(reply.status, { "content-type": "application/json" });
      res.end(JSON.stringify(reply.body));
      return;
    }
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
    res.flushHeaders();
    this.sent[index] = 0;
    const write = (chunk) => {
      this.sent[index] += Buffer.byteLength(chunk);
      return res.write(chunk);
    };
    for (const chunk of reply.chunks) {
      if (res.destroyed) return;
      write(chunk);
      if (reply.gapMs) await new Promise((r) => setTimeout(r, reply.gapMs));
    }
    if (reply.endless) {
      while (!res.destroyed && this.sent[index] < ENDLESS_CAP) {
        if (write(reply.endless)) continue;
        await new Promise((resolve) => {
          const go = () => {
            res.off("drain", go).off("close", go);
            resolve();
          };
          res.on("drain", go).on("close", go);
        });
      }
      return;
    }
    if (reply.keepAliveMs) {
      const beat = setInterval(() => write(": keep-alive\n\n"), reply.keepAliveMs);
      res.on("close", () => clearInterval(beat));
      return;
    }
    if (!reply.hold) res.end();
  }

  #serveModels(req, res) {
    this.modelRequests.push({ headers: req.headers });
    let { status, body } = { status: 404, body: { error: { message: "Not found" } } };
    if (Array.isArray(this.models)) {
      status = 200;
      body = { object: "list", data: this.models.map((m) => (typeof m === "string" ? { id: m, object: "model" } : m)) };
    } else if (this.models) {
      ({ status, body } = this.models);
    }
    res.writeHead(status, { "content-type": "application/json" });
    res.end(typeof body === "string" ? body : JSON.stringify(body));
  }

  stop() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(resolve));
  }
}
