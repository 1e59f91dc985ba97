import type { Navigate } from '../navigation';
import type { Route } from '../routes';
import { Button } from '../ui/Button';
import { BrandBackdrop, Logo } from '../ui/brand';

// The route tests' stand-in for the editor: shows which project was opened and offers the
// editor's two ways out.

export function EditorPlaceholder({ route, navigate }: { route: Route; navigate: Navigate }) {
  const project = route.project;
  const ev = project?.event;
  const eventLine = ev ? [ev.type, ev.date, ev.couple_or_principals.join(' & ')].filter(Boolean).join(' · ') : '';
  return (
    <BrandBackdrop>
      <div style={{ height: '100%', display: 'flex', flexDirection: 'column' }}>
        <header
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 12,
            padding: '10px 16px',
            background: 'var(--surface)',
            borderBottom: '1px solid var(--hairline)',
          }}
        >
          <button
            type="button"
            title="Back to projects"
            aria-label="Back to projects"
            onClick={() => void navigate({ name: 'welcome' })}
            style={{ display: 'flex', alignItems: 'center', gap: 8, padding: 2, borderRadius: 8 }}
          >
            <Logo size={28} />
          </button>
          <div style={{ flex: 1, minWidth: 0, fontWeight: 600 }}>{project?.name ?? ''}</div>
          <Button
            variant="secondary"
            size="sm"
            onClick={() => void navigate({ name: 'settings', from: { name: 'editor', project: route.project, path: route.path } })}
          >
            Settings
          </Button>
        </header>
        <main style={{ flex: 1, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 8 }}>
          <h1 data-testid="editor-project-name" style={{ fontFamily: "'Playfair Display', serif", fontStyle: 'italic', fontSize: 34 }}>
            {project?.name ?? ''}
          </h1>
          <div data-testid="editor-event-line" style={{ color: 'var(--ink-muted)' }}>
            {eventLine}
          </div>
          <div data-testid="editor-project-path" style={{ color: 'var(--ink-faint)', fontSize: 13, userSelect: 'text', whiteSpace: 'pre-wrap' }}>
            {route.path ?? ''}
          </div>
          <div style={{ color: 'var(--ink-faint)', fontSize: 12, marginTop: 12 }}>The editor opens here.</div>
        </main>
      </div>
    </BrandBackdrop>
  );
}
