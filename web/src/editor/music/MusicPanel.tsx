import { useEffect, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { audioBedsApi } from '../../api/client';
import type { AudioBed, MediaPoolItem, MusicClip } from '../../types';
import { errorText } from '../../ui/messages';
import { musicDisplayName } from '../model/names';
import type { Run } from '../actions';
import { rememberBeds, useBedNames } from './bedNames';
import { collectMoods, DEFAULT_MUSIC_FADE_IN_MS, DEFAULT_MUSIC_FADE_OUT_MS, formatBedDuration, moodColor } from './musicModel';

export interface MusicPanelProps {
  /** A double-clicked bed becomes the music (`setMusicBed`); the sliders run `updateMusic`. */
  run: Run;
  onStartDrag: (bed: AudioBed, e: ReactMouseEvent) => void;
  currentMusic: MusicClip | null;
  eventId: number | null;
  /** Set when the catalog bed on the music track could not be made local for listening. */
  previewNote?: string | null;
  /** The project's pool, for the name of music that is a pool file. */
  mediaPool?: MediaPoolItem[];
}

const caption = { fontSize: 11, textTransform: 'uppercase' as const, letterSpacing: '0.08em', color: 'var(--ink-faint)' };
const hairline = 'var(--hairline)';

export function SliderField(props: { label: string; min: number; max: number; step: number; unit: string; value: number; onChange: (v: number) => void; title: string; onRelease?: () => void }) {
  const { label, min, max, step, unit, value, onChange, title, onRelease } = props;
  return (
    <label title={title} style={{ display: 'block' }}>
      <span style={{ display: 'flex', justifyContent: 'space-between', fontSize: 11, color: 'var(--ink-muted)' }}>
        <span>{label}</span>
        <span style={{ color: 'var(--ink)', fontVariantNumeric: 'tabular-nums' }}>{`${value}${unit}`}</span>
      </span>
      <input type="range" aria-label={label} min={min} max={max} step={step} value={value}
        style={{ width: '100%', accentColor: '#ff7a59' }}
        onChange={(e) => onChange(parseFloat(e.target.value))}
        onPointerUp={onRelease} onKeyUp={onRelease} onBlur={onRelease} />
    </label>
  );
}

export function MoodChip({ label, hue, active, onClick }: { label: string; hue?: string; active: boolean; onClick: () => void }) {
  const look = active
    ? hue
      ? { background: `${hue}33`, border: `1px solid ${hue}`, color: 'var(--ink)', fontWeight: 600 }
      : { background: 'rgba(255,255,255,0.08)', border: '1px solid var(--hairline-strong)', color: 'var(--ink)', fontWeight: 600 }
    : { background: 'transparent', border: `1px solid ${hairline}`, color: 'var(--ink-muted)', fontWeight: 500 };
  return (
    <button type="button" aria-pressed={active} onClick={onClick}
      style={{ padding: '4px 10px', borderRadius: 999, fontSize: 11, textTransform: 'capitalize', cursor: 'pointer', ...look }}>
      {label}
    </button>
  );
}

export function BedRow({ bed, onPick, onStartDrag }: { bed: AudioBed; onPick: () => void; onStartDrag: (e: ReactMouseEvent) => void }) {
  const hue = moodColor(bed.mood);
  const badge = bed.source === 'suno' ? 'AI' : bed.source === 'upload' ? 'Upload' : null;
  return (
    <div role="button" tabIndex={0} data-bed={bed.id}
      title={`${bed.name}\nDrag onto the music track, or double-click to add.`}
      onMouseDown={(e) => { if (e.button === 0) onStartDrag(e); }}
      onDoubleClick={onPick}
      onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); onPick(); } }}
      style={{ position: 'relative', overflow: 'hidden', padding: '10px 12px 10px 16px', background: 'rgba(255,255,255,0.03)', border: `1px solid ${hairline}`, borderRadius: 12, cursor: 'grab', userSelect: 'none' }}>
      <span aria-hidden style={{ position: 'absolute', left: 0, top: 0, bottom: 0, width: 4, background: hue }} />
      <div style={{ fontSize: 13, fontWeight: 600, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{bed.name}</div>
      <div style={{ display: 'flex', gap: 8, fontSize: 11, color: 'var(--ink-faint)', alignItems: 'center' }}>
        {bed.mood ? <span style={{ color: hue, fontWeight: 600 }}>{bed.mood}</span> : null}
        <span>{formatBedDuration(bed.duration_ms)}</span>
        {badge ? <span style={{ fontSize: 9, textTransform: 'uppercase', letterSpacing: '0.08em', padding: '1px 5px', borderRadius: 4, background: 'rgba(255,255,255,0.06)' }}>{badge}</span> : null}
      </div>
    </div>
  );
}

const errorBox = { fontSize: 12, color: '#ff5d5d', border: '1px solid rgba(255,93,93,0.32)', borderRadius: 8, padding: '8px 10px', whiteSpace: 'pre-wrap' as const };

export function MusicPanel({ run, onStartDrag, currentMusic, eventId, previewNote, mediaPool = [] }: MusicPanelProps) {
  const onUpdateMusic = (patch: Partial<MusicClip>, gesture?: string) => run('updateMusic', { patch, gesture });
  const bedNames = useBedNames(currentMusic?.bed_id);
  const musicName = currentMusic ? musicDisplayName({ media_pool: mediaPool, timeline: { music_track: [currentMusic] } }, bedNames) : null;
  const [beds, setBeds] = useState<AudioBed[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [mood, setMood] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const refreshingRef = useRef(false);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  useEffect(() => {
    let current = true;
    setBeds(null);
    setError(null);
    audioBedsApi.catalog(eventId).then(
      (list) => {
        rememberBeds(list);
        if (!(current && live.current)) return;
        if (list.length) {
          setBeds(list);
          return;
        }
        // The catalog keeps no reason for an empty list: asking the backend again tells it
        // (signed out, refused, unreachable), or that the library is empty indeed.
        audioBedsApi.refresh(eventId).then(
          (fresh) => {
            rememberBeds(fresh);
            if (current && live.current) setBeds(fresh);
          },
          (e) => {
            if (!(current && live.current)) return;
            setBeds([]);
            setError(errorText(e));
          },
        );
      },
      (e) => current && live.current && setError(errorText(e)),
    );
    return () => void (current = false);
  }, [eventId]);

  const refresh = () => {
    if (refreshingRef.current) return;
    refreshingRef.current = true;
    setRefreshing(true);
    setError(null);
    audioBedsApi.refresh(eventId)
      .then((list) => {
        rememberBeds(list);
        if (live.current) setBeds(list);
      }, (e) => live.current && setError(errorText(e)))
      .finally(() => {
        refreshingRef.current = false;
        if (live.current) setRefreshing(false);
      });
  };

  const moods = beds ? collectMoods(beds) : [];
  const shown = beds ? (mood == null ? beds : beds.filter((b) => b.mood === mood)) : [];
  // A slider drag is one undo step: every move of one drag shares a gesture key.
  const gestureRef = useRef<string | null>(null);
  const gesture = (member: string) => (gestureRef.current ??= `music-${member}-${Date.now()}`);
  const release = () => void (gestureRef.current = null);

  return (
    <div data-testid="music-panel" style={{ padding: 12, display: 'flex', flexDirection: 'column', gap: 8, overflowY: 'auto', height: '100%', boxSizing: 'border-box' }}>
      {currentMusic ? (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 10, padding: 12, borderRadius: 12, background: 'rgba(127,212,155,0.06)', border: '1px solid rgba(127,212,155,0.3)' }}>
          <div style={caption}>Current music</div>
          {musicName ? <div data-testid="current-music-name" style={{ fontSize: 13, fontWeight: 600, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }} title={musicName}>{musicName}</div> : null}
          <SliderField label="Volume" min={-24} max={6} step={0.5} unit="dB" value={currentMusic.volume_db ?? 0}
            title="Music level before sidechain ducking is applied at render." onRelease={release}
            onChange={(v) => onUpdateMusic({ volume_db: v }, gesture('volume'))} />
          <SliderField label="Fade in" min={0} max={6000} step={100} unit="ms" value={currentMusic.fade_in_ms ?? DEFAULT_MUSIC_FADE_IN_MS}
            title="Music ramps up over this many ms at the start." onRelease={release}
            onChange={(v) => onUpdateMusic({ fade_in_ms: Math.round(v) }, gesture('fade-in'))} />
          <SliderField label="Fade out" min={0} max={8000} step={100} unit="ms" value={currentMusic.fade_out_ms ?? DEFAULT_MUSIC_FADE_OUT_MS}
            title="Music ramps down over this many ms before the end." onRelease={release}
            onChange={(v) => onUpdateMusic({ fade_out_ms: Math.round(v) }, gesture('fade-out'))} />
          {previewNote ? <div role="status" style={{ fontSize: 11, color: '#ff5d5d' }}>{previewNote}</div> : null}
          <div style={{ fontSize: 11, color: 'var(--ink-faint)' }}>
            Sidechain duck is on by default — wherever a video clip's source audio is playing, the music dips automatically. Mute a clip in the Inspector or on the Audio row to let the music play at full.
          </div>
        </div>
      ) : null}
      <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', marginTop: currentMusic ? 8 : 0 }}>
        <span style={caption}>Catalog{beds ? ` · ${shown.length}` : ''}</span>
        <button type="button" title="Re-fetch /audio-bed" disabled={refreshing} onClick={refresh}
          style={{ padding: '3px 10px', borderRadius: 999, fontSize: 11, border: `1px solid ${hairline}`, background: 'rgba(255,255,255,0.04)', color: 'var(--ink-muted)', cursor: refreshing ? 'default' : 'pointer' }}>
          {refreshing ? '…' : 'Refresh'}
        </button>
      </div>
      {moods.length ? (
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6 }}>
          <MoodChip label="All" active={mood == null} onClick={() => setMood(null)} />
          {moods.map((m) => <MoodChip key={m} label={m} hue={moodColor(m)} active={mood === m} onClick={() => setMood(mood === m ? null : m)} />)}
        </div>
      ) : null}
      {!beds && !error ? <div style={{ fontSize: 12, color: 'var(--ink-faint)' }}>Loading music library…</div> : null}
      {error ? <div role="alert" style={errorBox}>{error}</div> : null}
      {beds && !shown.length && !error ? (
        <div style={{ fontSize: 12, color: 'var(--ink-faint)' }}>
          {beds.length ? 'No beds match this mood. Try a different filter.' : 'The music library has no beds yet. Refresh to look again.'}
        </div>
      ) : null}
      <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        {shown.map((b) => <BedRow key={b.id} bed={b} onPick={() => run('setMusicBed', { bedId: b.id })} onStartDrag={(e) => onStartDrag(b, e)} />)}
      </div>
      <div style={{ fontSize: 11, color: 'var(--ink-faint)' }}>
        Live from <code>/api/v1/audio-bed</code>. Drop a bed onto the music track, or double-click to add. Per-event Suno + Upload beds appear when the project carries an event id (Bridge imports).
      </div>
    </div>
  );
}
