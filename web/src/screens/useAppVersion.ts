import { useEffect, useState } from 'react';
import { appApi } from '../api/client';

/** The program's version once the core answers; empty until then or on failure. */
export function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let alive = true;
    appApi.appVersion().then(
      (v) => {
        if (alive && typeof v === 'string') setVersion(v);
      },
      () => {
        // The version stays unknown.
      },
    );
    return () => {
      alive = false;
    };
  }, []);
  return version;
}
