import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Unmount what each test rendered, so no tree outlives its test; then let the timers of the last
// task run (a gesture's click guard ends on one), since the next test may start in the same task.
afterEach(async () => {
  cleanup();
  await new Promise((r) => setTimeout(r, 0));
});

// findBy… waits longer than its default second on a busy machine.
// A wait for something on screen is a hang guard: generous, so a loaded machine does not fail it.
configure({ asyncUtilTimeout: 30_000 });

// jsdom has no canvas: answer none (as a web view without one would) instead of logging an error.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

// jsdom loads no pictures: a picture's decode is done at once, as for one already at hand.
if (typeof HTMLImageElement.prototype.decode !== 'function') {
  HTMLImageElement.prototype.decode = function decode() {
    return Promise.resolve();
  };
}
