import { useState } from 'react';
import type { FormEvent } from 'react';
import { appApi } from '../../api/client';
import { saveDialog } from '../../host';
import type { Navigate } from '../../navigation';
import { BrandBackdrop, Logo } from '../../ui/brand';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { FormField } from '../../ui/FormField';
import { ErrorText, errorText } from '../../ui/messages';
import { caption, CentredCard, displayFace, localIsoDate, useAlive, VORN_FILTER } from '../common';
import { defaultProjectFileName, splitPrincipals } from './fileName';

export const eventTypeOptions = [
  { value: 'wedding', label: 'Wedding' },
  { value: 'anniversary', label: 'Anniversary' },
  { value: 'birthday', label: 'Birthday' },
  { value: 'baptism', label: 'Baptism' },
  { value: 'debut', label: 'Debut' },
  { value: 'other', label: 'Other' },
] as const;

const full = { width: '100%' } as const;

export function NewProjectScreen({ onNavigate }: { onNavigate: Navigate }) {
  const alive = useAlive();
  const [name, setName] = useState('');
  const [eventType, setEventType] = useState<string>('wedding');
  const [date, setDate] = useState(() => localIsoDate());
  const [principalsText, setPrincipalsText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const principals = splitPrincipals(principalsText);
  const complete = name.trim() !== '' && date !== '' && principals.length > 0;

  const create = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!complete || busy) return;
    setBusy(true);
    setError(null);
    try {
      const trimmed = name.trim();
      const project = await appApi.newProject(trimmed, eventType, date, principals);
      const path = await saveDialog({ defaultPath: defaultProjectFileName(trimmed), filters: VORN_FILTER });
      if (!alive.current || !path) return;
      const saved = await appApi.saveProject(path, project);
      if (alive.current) await onNavigate({ name: 'editor', project: saved, path });
    } catch (err) {
      if (alive.current) setError(errorText(err));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <BrandBackdrop>
      <CentredCard width={560}>
        <Card padding={32}>
          <form onSubmit={(e) => void create(e)} noValidate>
            <div style={{ display: 'flex', alignItems: 'center', gap: 12, marginBottom: 24 }}>
              <Logo size={36} />
              <div>
                <div style={{ ...caption, fontSize: 12 }}>New Project</div>
                <h1 style={{ ...displayFace, fontSize: 26, marginTop: 4, fontWeight: 500 }}>Tell us about the event.</h1>
              </div>
            </div>
            <FormField label="Project name">
              <input
                autoFocus
                style={full}
                value={name}
                placeholder="Tomas + Ilse — 2026-06-17"
                onChange={(e) => setName(e.target.value)}
              />
            </FormField>
            <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 12 }}>
              <FormField label="Event type">
                <select
                  value={eventType}
                  onChange={(e) => setEventType(e.target.value)}
                  style={{
                    ...full,
                    background: 'rgba(255,255,255,0.03)',
                    border: '1px solid var(--hairline)',
                    borderRadius: 10,
                    padding: '10px 12px',
                    color: 'var(--ink)',
                  }}
                >
                  {eventTypeOptions.map((o) => (
                    <option key={o.value} value={o.value} style={{ background: '#16161b' }}>
                      {o.label}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label="Date">
                <input type="date" style={full} value={date} onChange={(e) => setDate(e.target.value)} />
              </FormField>
            </div>
            <FormField label="Principals (comma-separated)">
              <input
                style={full}
                value={principalsText}
                placeholder="Tomas, Ilse"
                onChange={(e) => setPrincipalsText(e.target.value)}
              />
            </FormField>
            {error !== null ? <ErrorText style={{ marginTop: 4 }}>{error}</ErrorText> : null}
            <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 24 }}>
              <Button variant="ghost" disabled={busy} onClick={() => void onNavigate({ name: 'welcome' })}>
                Cancel
              </Button>
              <Button type="submit" disabled={!complete || busy}>
                {busy ? 'Creating…' : 'Create & Save'}
              </Button>
            </div>
          </form>
        </Card>
      </CentredCard>
    </BrandBackdrop>
  );
}
