import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Unmount what each test rendered, so no tree outlives its test.
afterEach(() => cleanup());

// findBy… waits longer than its default second on a busy machine.
configure({ asyncUtilTimeout: 5000 });
