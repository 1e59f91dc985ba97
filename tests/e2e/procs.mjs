// The program's processes as /proc shows them: the web processes among its descendants and their
// resident memory, read the way the system's memory killer weighs them.
import { readFileSync, readdirSync } from 'node:fs';

function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return null;
  }
}

const field = (text, name) => {
  const m = new RegExp(`^${name}:\\s*(\\S+)`, 'm').exec(text ?? '');
  return m ? m[1] : null;
};

/** Every process under `root` (itself included), with its name. */
export function descendants(root) {
  const parent = new Map();
  const names = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const st = status(d);
    if (!st) continue;
    parent.set(Number(d), Number(field(st, 'PPid')));
    names.set(Number(d), field(st, 'Name'));
  }
  const out = [];
  for (const pid of parent.keys()) {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parent.get(p) ?? 0, hops++) {
      if (p === root) {
        out.push({ pid, name: names.get(pid) });
        break;
      }
    }
  }
  return out;
}

/** The program's web processes (WebKit's names are cut to 15 characters in /proc). */
export const webProcesses = (root) => descendants(root).filter((p) => /^WebKitWebProces/.test(p.name ?? ''));

/** Resident and peak resident memory of a process in MiB (null when it is gone). */
export function memoryOf(pid) {
  const st = status(pid);
  if (!st) return null;
  const kb = (n) => Number(field(st, n) ?? 'NaN') / 1024;
  return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
}

/** All of the program's processes' resident memory together, in MiB. */
export function wholeResident(root) {
  return descendants(root).reduce((sum, p) => sum + (memoryOf(p.pid)?.rss ?? 0), 0);
}
