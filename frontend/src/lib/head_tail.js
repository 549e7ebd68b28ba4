// A long program output cut to a limit so that both ends survive: the start says what ran, the end
// holds the summary (a test run's totals, the last error). What is left out between them is named
// by a marker line with its length.

// The marker put where `count` characters were left out.
export const leftOut = (count) => `\n… пропущено ${count} симв. …\n`;

// Of what fits, the start gets this share; the end, which holds the summary, the rest.
const HEAD_SHARE = 1 / 3;

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;

// `text` whole when it has at most `limit` characters; otherwise its head and its tail with the
// marker between them, `limit` characters in all. A cut never splits a surrogate pair.
export function headAndTail(text, limit) {
  if (text.length <= limit) return text;
  // The marker names the count it stands for, whose digits take room of their own.
  let marker = leftOut(text.length);
  const room = Math.max(0, limit - marker.length);
  let head = Math.floor(room * HEAD_SHARE);
  let tail = room - head;
  if (head > 0 && isHighSurrogate(text.charCodeAt(head - 1))) head--;
  let tailStart = text.length - tail;
  if (tail > 0 && tailStart > 0 && isHighSurrogate(text.charCodeAt(tailStart - 1))) tailStart++;
  tail = text.length - tailStart;
  marker = leftOut(text.length - head - tail);
  return `${text.slice(0, head)}${marker}${text.slice(tailStart)}`;
}

const STDERR_LINE = "\n[stderr]\n";

// What a command card shows of a run: the standard output and, when there is any, "[stderr]" and
// the standard error, `limit` characters in all. Each keeps its head and tail; of a long pair each
// keeps at least half of the room, and one that needs less leaves the rest to the other.
export function outputShown(stdout, stderr, limit) {
  if (!stderr) return headAndTail(stdout, limit);
  const room = limit - STDERR_LINE.length;
  const outRoom = Math.max(Math.floor(room / 2), room - stderr.length);
  const out = headAndTail(stdout, outRoom);
  return `${out}${STDERR_LINE}${headAndTail(stderr, room - out.length)}`;
}
