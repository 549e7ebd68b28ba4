// Waiting for the page's next frame.

// Runs `task` once, in a task of its own after the page's next frame, or after `waitMs` without
// one: a hidden window has no frames, and a busy engine may put them off. Where there are no
// frames at all (`timers` without requestAnimationFrame), in the next task.
export function afterFrame(timers, task, waitMs) {
  if (!timers.requestAnimationFrame) {
    timers.setTimeout(task, 0);
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    task();
  };
  const fallback = timers.setTimeout(once, waitMs);
  timers.requestAnimationFrame(() => {
    timers.clearTimeout(fallback);
    timers.setTimeout(once, 0);
  });
}
