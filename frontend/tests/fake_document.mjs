// A document just large enough for the modules that build elements with the page's element helper:
// elements and text nodes that can be made, appended, moved, removed and read back. Reading back
// gives a compact, markup-like picture of a tree for tests to compare.

class FakeNode {
  constructor(doc) {
    this.ownerDocument = doc;
    this.parentNode = null;
    this.childNodes = [];
  }
  get nextSibling() {
    const siblings = this.parentNode?.childNodes;
    return siblings ? (siblings[siblings.lastIndexOf(this) + 1] ?? null) : null;
  }
  get lastChild() {
    return this.childNodes[this.childNodes.length - 1] ?? null;
  }
  get firstChild() {
    return this.childNodes[0] ?? null;
  }
  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.childNodes;
    siblings.splice(siblings.lastIndexOf(this), 1);
    this.parentNode = null;
  }
  insertBefore(node, next) {
    const child = typeof node === "string" ? new FakeText(this.ownerDocument, node) : node;
    child.remove();
    const at = next ? this.childNodes.lastIndexOf(next) : -1;
    if (at === -1) this.childNodes.push(child);
    else this.childNodes.splice(at, 0, child);
    child.parentNode = this;
    return child;
  }
  appendChild(node) {
    return this.insertBefore(node, null);
  }
  append(...nodes) {
    for (const node of nodes) this.insertBefore(node, null);
  }
  before(...nodes) {
    for (const node of nodes) this.parentNode.insertBefore(node, this);
  }
}

class FakeText extends FakeNode {
  constructor(doc, data) {
    super(doc);
    this.nodeType = 3;
    this.data = String(data);
  }
  get textContent() {
    return this.data;
  }
}

class FakeElement extends FakeNode {
  constructor(doc, tag) {
    super(doc);
    this.nodeType = 1;
    this.localName = tag;
    this.className = "";
    this.attributes = {};
    this.listeners = {};
  }
  get children() {
    return this.childNodes.filter((n) => n.nodeType === 1);
  }
  get textContent() {
    return this.childNodes.map((n) => n.textContent).join("");
  }
  set textContent(text) {
    for (const child of this.childNodes) child.parentNode = null;
    this.childNodes = [];
    if (text !== "") this.append(new FakeText(this.ownerDocument, text));
  }
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  addEventListener(type, handler) {
    (this.listeners[type] ??= []).push(handler);
  }
  click() {
    for (const handler of this.listeners.click ?? []) handler({ type: "click", target: this });
  }
}

export function fakeDocument(window = null) {
  const doc = {
    defaultView: window,
    createElement: (tag) => new FakeElement(doc, tag),
    createTextNode: (data) => new FakeText(doc, data),
  };
  return doc;
}

// Properties of elements that tests read back, beside the children.
const SHOWN = ["href", "title", "target", "start"];

// The tree under `node` as markup-like text: elements as <tag attr="…">…</tag> (the properties in
// SHOWN, then the attributes set) with their class as tag.class, text as it is (with "<" and "&"
// written as &lt; and &amp;).
export function picture(node, { classes = false } = {}) {
  if (node.nodeType === 3) return node.data.replace(/&/g, "&amp;").replace(/</g, "&lt;");
  let head = node.localName;
  if (classes && node.className) head += `.${node.className.split(" ").join(".")}`;
  for (const name of SHOWN) if (node[name] !== undefined && node[name] !== "") head += ` ${name}="${node[name]}"`;
  for (const [name, value] of Object.entries(node.attributes)) head += ` ${name}="${value}"`;
  return `<${head}>${node.childNodes.map((child) => picture(child, { classes })).join("")}</${node.localName}>`;
}

// Every element under `node`, itself included.
export function* elements(node) {
  if (node.nodeType !== 1) return;
  yield node;
  for (const child of node.childNodes) yield* elements(child);
}
