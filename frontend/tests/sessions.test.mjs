import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  SESS_KEY,
  deriveTitle,
  loadSessions,
  newSessionId,
  saveSessions,
  sessionRecord,
  sessionsForRoot,
  upsertSession,
} from "../src/store/sessions.js";

// Local storage with a quota counted in characters of keys and values, failing as the engine does
// when a write does not fit.
function storage({ quota = Infinity, failWith = null } = {}) {
  const items = new Map();
  const used = () => [...items].reduce((n, [k, v]) => n + k.length + v.length, 0);
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem(key, value) {
      if (failWith) throw failWith;
      const before = items.get(key);
      items.set(key, String(value));
      if (used() > quota) {
        if (before === undefined) items.delete(key);
        else items.set(key, before);
        throw Object.assign(new Error("The quota has been exceeded."), { name: "QuotaExceededError", code: 22 });
      }
    },
  };
}

const record = (id, updated, { root = "/p", size = 0 } = {}) => ({
  id,
  root,
  name: "p",
  title: id,
  updated,
  messages: size ? [{ role: "user", content: "x".repeat(size) }] : [],
});
const stored = (store) => JSON.parse(store.getItem(SESS_KEY)).map((r) => r.id);

describe("session store", () => {
  it("reads a damaged or missing entry as no sessions", () => {
    for (const text of [null, "", "{", '{"id":"s_1"}', '"text"', "42", "null"]) {
      const store = storage();
      if (text !== null) store.items.set(SESS_KEY, text);
      assert.deepEqual(loadSessions(store), [], String(text));
    }
    const store = storage();
    store.items.set(SESS_KEY, JSON.stringify([null, 7, [], { title: "no id" }, record("s_1", 1)]));
    assert.deepEqual(loadSessions(store), [record("s_1", 1)], "items that are not records are skipped");
  });

  it("keeps the 60 most recently updated records of any folder, in their stored order", () => {
    const store = storage();
    const list = Array.from({ length: 61 }, (_, i) => record(`s_${i}`, i === 0 ? 100 : i, { root: `/r${i % 3}` }));
    assert.deepEqual(saveSessions(store, list), { stored: true, evicted: 0 });
    const ids = stored(store);
    assert.equal(ids.length, 60);
    assert.deepEqual(ids.slice(0, 2), ["s_0", "s_2"], "s_1, the least recently updated, is dropped");
  });

  it("drops the least recently updated records of any folder, never the active one, until the save fits", () => {
    const list = [
      record("s_active", 1, { size: 1500 }),
      record("s_other", 2, { root: "/other", size: 1500 }),
      record("s_mid", 3, { size: 1500 }),
      record("s_new", 4, { size: 1000 }),
    ];
    for (const [quota, evicted, kept] of [
      [4500, 1, ["s_active", "s_mid", "s_new"]],
      [3000, 2, ["s_active", "s_new"]],
    ]) {
      const store = storage({ quota });
      assert.deepEqual(saveSessions(store, list, "s_active"), { stored: true, evicted }, `quota ${quota}`);
      assert.deepEqual(stored(store), kept, `quota ${quota}`);
    }
  });

  it("tells when the active session alone does not fit, and then drops nothing", () => {
    const store = storage({ quota: 3000 });
    saveSessions(store, [record("s_a", 1, { size: 1000 })]);
    const result = saveSessions(store, [record("s_a", 1, { size: 1000 }), record("s_big", 2, { size: 4000 })], "s_big");
    assert.deepEqual(result, { stored: false, evicted: 0 });
    assert.deepEqual(stored(store), ["s_a"]);
  });

  it("leaves everything in place when the storage fails for another reason", () => {
    const store = storage({ failWith: Object.assign(new Error("denied"), { name: "SecurityError" }) });
    assert.deepEqual(saveSessions(store, [record("s_a", 1)], "s_a"), { stored: false, evicted: 0 });
  });

  it("lists a folder's sessions newest first, by exact root, equal times in stored order", () => {
    const list = [
      record("s_a", 5),
      record("s_b", 9),
      record("s_c", 5),
      record("s_case", 99, { root: "/P" }),
      record("s_slash", 99, { root: "/p/" }),
    ];
    assert.deepEqual(
      sessionsForRoot(list, "/p").map((r) => r.id),
      ["s_b", "s_a", "s_c"],
    );
    assert.deepEqual(sessionsForRoot(list, null), []);
  });

  it("replaces a record in place or appends it", () => {
    const list = [record("s_a", 1), record("s_b", 2)];
    assert.deepEqual(upsertSession(list, record("s_a", 3)).map((r) => `${r.id}@${r.updated}`), ["s_a@3", "s_b@2"]);
    assert.deepEqual(upsertSession(list, record("s_c", 4)).map((r) => r.id), ["s_a", "s_b", "s_c"]);
  });
});

describe("session records", () => {
  const user = (content) => ({ role: "user", content });
  const cases = [
    { name: "48 characters stay whole", messages: [user("д".repeat(48))], title: "д".repeat(48) },
    { name: "49 characters become 47 and an ellipsis", messages: [user("д".repeat(49))], title: `${"д".repeat(47)}…` },
    { name: "a surrogate pair counts as two", messages: [user("😀".repeat(24))], title: "😀".repeat(24) },
    { name: "a cut never splits a pair", messages: [user(`ab${"😀".repeat(24)}`)], title: `ab${"😀".repeat(22)}…` },
    {
      name: "the first non-empty user message, whatever follows",
      messages: [{ role: "system", content: "s" }, user(""), { role: "assistant", content: "a" }, user("задача"), user("later")],
      title: "задача",
    },
    { name: "no user message", messages: [{ role: "system", content: "s" }], title: "Новая сессия" },
  ];
  for (const c of cases) {
    it(`title: ${c.name}`, () => assert.equal(deriveTitle(c.messages), c.title));
  }

  it("has its fields in order and an id of the creation time and random digits", () => {
    const messages = [user("привет")];
    const made = sessionRecord({ id: "s_x", root: "/p", name: "p", messages, updated: 7 });
    assert.deepEqual(Object.keys(made), ["id", "root", "name", "title", "updated", "messages"]);
    assert.equal(made.title, "привет");
    // The model that answered is kept once there is one.
    const answered = sessionRecord({ id: "s_x", root: "/p", name: "p", messages, updated: 7, model: "qwen3-coder" });
    assert.deepEqual(Object.keys(answered), ["id", "root", "name", "title", "updated", "messages", "model"]);
    assert.equal(answered.model, "qwen3-coder");
    assert.equal("model" in sessionRecord({ id: "s_x", root: "/p", name: "p", messages, updated: 7, model: null }), false);
    assert.equal(newSessionId(1700000000000, 0.123456789), `s_${(1700000000000).toString(36)}${(0.123456789).toString(36).slice(2, 6)}`);
    assert.match(newSessionId(Date.now(), Math.random()), /^s_[0-9a-z]{8,}$/);
  });
});
