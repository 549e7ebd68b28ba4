// The line icons of the page, made once and cloned for each use.
import { lineIcon } from "../lib/dom.js";

const PATHS = {
  file: ["M13 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z", "M13 2v7h7"],
  folder: ["M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"],
};

export function createIcons(doc) {
  const made = {};
  return (name) => {
    made[name] ??= lineIcon(doc, 14, PATHS[name]);
    return made[name].cloneNode(true);
  };
}
