export interface SaveIndicatorProps {
  saving: boolean;
  savedAt: number | null;
  error: string | null;
  /** A click on "Save failed" tries again at once. */
  onRetry?: () => void;
}

export function SaveIndicator({ saving, savedAt, error, onRetry }: SaveIndicatorProps) {
  const base = { fontSize: 12, whiteSpace: 'nowrap' as const };
  if (error != null) {
    return (
      <button
        type="button"
        data-testid="save-indicator"
        title={`${error}\nClick to try again`}
        onClick={onRetry}
        style={{ ...base, padding: 0, color: 'var(--danger, #ff5d5d)', textDecoration: 'underline dotted' }}
      >
        Save failed
      </button>
    );
  }
  if (saving) return <span data-testid="save-indicator" style={{ ...base, color: 'var(--ink-faint)' }}>Saving…</span>;
  if (savedAt != null) {
    return <span data-testid="save-indicator" style={{ ...base, color: 'var(--good, #7fd49b)' }}>All changes saved</span>;
  }
  return <span data-testid="save-indicator" style={{ ...base, color: 'var(--ink-faint)' }}>—</span>;
}
