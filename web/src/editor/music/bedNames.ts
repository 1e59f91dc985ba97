// The bed catalog's names, for every place that names the music (the music row, the stats).
// Fetched once per shell port; the music panel's lists and refreshes keep it current.

import { useEffect, useState } from 'react';
import { audioBedsApi } from '../../api/client';
import { getHostPort } from '../../host';
import type { HostPort } from '../../host';
import type { AudioBed } from '../../types';

interface Names {
  names: Map<string, string>;
  asked: boolean;
  listeners: Set<() => void>;
}

const byPort = new WeakMap<HostPort, Names>();

function namesOf(port: HostPort): Names {
  let n = byPort.get(port);
  if (!n) byPort.set(port, (n = { names: new Map(), asked: false, listeners: new Set() }));
  return n;
}

/** Records the names of a bed list the page received. */
export function rememberBeds(beds: readonly AudioBed[]): void {
  if (!Array.isArray(beds)) return;
  const n = namesOf(getHostPort());
  let changed = false;
  for (const b of beds) {
    if (typeof b?.id !== 'string' || typeof b.name !== 'string' || b.name.trim() === '') continue;
    if (n.names.get(b.id) !== b.name) {
      n.names.set(b.id, b.name);
      changed = true;
    }
  }
  if (changed) for (const l of [...n.listeners]) l();
}

/** The catalog name of a bed id as far as known now. */
export function knownBedName(bedId: string): string | undefined {
  return namesOf(getHostPort()).names.get(bedId);
}

/**
 * A lookup of bed names that re-renders its user when names arrive. Asks for the catalog the
 * first time a bed is named (the core answers it from its cache); a failure leaves the ids.
 */
export function useBedNames(bedId: string | null | undefined): (id: string) => string | undefined {
  const port = getHostPort();
  const [, setVersion] = useState(0);
  useEffect(() => {
    const n = namesOf(port);
    const bump = () => setVersion((v) => v + 1);
    n.listeners.add(bump);
    if (bedId && !n.asked && !n.names.has(bedId)) {
      n.asked = true;
      audioBedsApi.catalog(null).then(rememberBeds, () => {
        n.asked = false;
      });
    }
    return () => void n.listeners.delete(bump);
  }, [port, bedId]);
  return (id: string) => namesOf(port).names.get(id);
}
