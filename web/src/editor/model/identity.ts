// Which clip a clip object is. Edits replace a changed clip with a new object
// and the undo history brings earlier objects back, so an index or an object
// alone cannot follow a clip across undo and redo. A changed copy takes the
// identity of the clip it was made from; identities live only in the page.

const identities = new WeakMap<object, number>();
let nextIdentity = 1;

export function identityOf(item: object): number {
  let id = identities.get(item);
  if (id === undefined) {
    id = nextIdentity++;
    identities.set(item, id);
  }
  return id;
}

/** `copy`, marked as the same clip as `of`. */
export function sameAs<T extends object>(copy: T, of: object): T {
  identities.set(copy, identityOf(of));
  return copy;
}

/** Where the clip of that identity stands on `track`, or null when it is not there. */
export function findIdentity(track: readonly object[], id: number | null): number | null {
  if (id === null) return null;
  const i = track.findIndex((c) => identities.get(c) === id);
  return i < 0 ? null : i;
}
