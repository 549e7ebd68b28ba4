// The page's only way to make elements. Everything that comes from files, folders, the user, the
// model or programs goes in as text: nothing here parses markup.

const SVG_NS = "http://www.w3.org/2000/svg";

// An element with the given class (if any) and text (unless null or undefined).
export function el(doc, tag, className, text) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== null && text !== undefined) node.textContent = String(text);
  return node;
}

// An element holding the given children: elements, or strings, which become text nodes.
export function elWith(doc, tag, className, children) {
  const node = el(doc, tag, className);
  node.append(...children);
  return node;
}

// A stroked line icon on a 24-unit view box, drawn in the current text colour.
export function lineIcon(doc, size, paths) {
  const svg = doc.createElementNS(SVG_NS, "svg");
  for (const [name, value] of [
    ["width", size],
    ["height", size],
    ["viewBox", "0 0 24 24"],
    ["fill", "none"],
    ["stroke", "currentColor"],
    ["stroke-width", "1.7"],
    ["stroke-linecap", "round"],
    ["stroke-linejoin", "round"],
    ["aria-hidden", "true"],
  ]) {
    svg.setAttribute(name, String(value));
  }
  for (const d of paths) {
    const path = doc.createElementNS(SVG_NS, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

// Looks up the elements a page drives, by id; a missing one is a fault of the page itself.
export function byIds(doc, ids) {
  const found = {};
  for (const id of ids) {
    const node = doc.getElementById(id);
    if (!node) throw new Error(`the page has no #${id}`);
    found[id] = node;
  }
  return found;
}
