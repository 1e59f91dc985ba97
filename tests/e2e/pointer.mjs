// Pointer actions through WebDriver: real mouse events in the real window.

// Centre of the element matching `css`, in the page's viewport coordinates.
export async function centreOf(s, css, index = 0) {
  const r = await s.execute(
    `const e = document.querySelectorAll(arguments[0])[arguments[1]]; if (!e) return null;
     const b = e.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`,
    [css, index],
  );
  if (!r) throw new Error(`no element ${css} #${index}`);
  return r;
}

export async function pointer(s, steps) {
  const actions = [];
  for (const st of steps) {
    if (st.move) actions.push({ type: 'pointerMove', duration: st.duration ?? 0, origin: 'viewport', x: st.move[0], y: st.move[1] });
    if (st.down !== undefined) actions.push({ type: 'pointerDown', button: st.down });
    if (st.up !== undefined) actions.push({ type: 'pointerUp', button: st.up });
    if (st.pause) actions.push({ type: 'pause', duration: st.pause });
  }
  await s.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  await s.cmd('DELETE', '/actions');
}

// Press at `from`, travel to `to` in a few moves, release there.
export function drag(s, from, to, { button = 0, moves = 6 } = {}) {
  const steps = [{ move: from }, { down: button }];
  for (let i = 1; i <= moves; i++) {
    steps.push({ move: [Math.round(from[0] + ((to[0] - from[0]) * i) / moves), Math.round(from[1] + ((to[1] - from[1]) * i) / moves)], duration: 20 });
  }
  steps.push({ up: button });
  return pointer(s, steps);
}

export function doubleClick(s, at) {
  return pointer(s, [{ move: at }, { down: 0 }, { up: 0 }, { down: 0 }, { up: 0 }]);
}

export function click(s, at) {
  return pointer(s, [{ move: at }, { down: 0 }, { up: 0 }]);
}

const RAW_KEYS = { Delete: '\uE017', Space: ' ', Escape: '\uE00C' };

// Presses keys the shared helper has no name for (Delete), each down and up.
export async function pressRaw(s, ...names) {
  const actions = [];
  for (const n of names) {
    const value = RAW_KEYS[n] ?? n;
    actions.push({ type: 'keyDown', value }, { type: 'keyUp', value });
  }
  await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await s.cmd('DELETE', '/actions');
}

// Real pointer input: X events through vorn-e2e-input, so the web view itself turns presses and
// releases into clicks (a click goes to the common ancestor of the press and the release, which
// the WebDriver actions above do not reproduce). Points are in the page's viewport coordinates.
export async function realPointer(s, tool) {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  const run = (args) => promisify(execFile)(tool, ['pointer', ...args]);
  // Where the page's origin lies on the screen: move over the page and read where it saw the pointer.
  await run(['move:640,420', 'sleep:100']);
  await s.execute(`window.__seen = null; window.addEventListener('mousemove', (e) => (window.__seen = [e.clientX, e.clientY]), { once: true })`);
  await run(['move:700,450']);
  await s.waitFor(`return !!window.__seen`, { what: 'the real pointer over the page' });
  const [cx, cy] = await s.execute(`return window.__seen`);
  const ox = 700 - cx,
    oy = 450 - cy;
  const at = ([x, y]) => `${Math.round(x + ox)},${Math.round(y + oy)}`;
  return (steps) =>
    run(
      steps.map((st) => {
        if (st.move) return `move:${at(st.move)}`;
        if (st.glide) return `glide:${at(st.glide)},${st.n ?? 8}`;
        if (st.down !== undefined) return `down:${st.down}`;
        if (st.up !== undefined) return `up:${st.up}`;
        if (st.wheel) return `wheel:${st.wheel}`;
        if (st.ctrlWheel) return `ctrl-wheel:${st.ctrlWheel}`;
        return `sleep:${st.sleep ?? 0}`;
      }),
    );
}
