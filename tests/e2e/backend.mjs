// The loopback fake backend of a test (vorn-e2e-backend over tests/support/fake_backend).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

import { binary } from './support.mjs';

export const backendTool = join(dirname(binary), 'vorn-e2e-backend');

// setup: { users: [{ email, password, display_name, email_verified, twofa_enabled, enrol }],
//          code, routes: [{ method, path, status, message }] }
export async function startBackend(setup = {}) {
  const proc = spawn(backendTool, [JSON.stringify(setup)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: proc.stdout })[Symbol.asyncIterator]();
  const first = await lines.next();
  if (first.done) throw new Error('vorn-e2e-backend did not start');
  const { base } = JSON.parse(first.value);
  return {
    base,
    // Changes it while it runs: { code } or { route }.
    async send(change) {
      proc.stdin.write(`${JSON.stringify(change)}\n`);
      await lines.next();
    },
    async stop() {
      if (proc.exitCode !== null) return;
      const ended = once(proc, 'exit');
      proc.stdin.end();
      await ended;
    },
  };
}
