// The "vorn-spin" key frames live in styles.css: the page's security policy
// admits no style elements made at run time.

export function Spinner() {
  return (
    <span
        aria-hidden="true"
        style={{
          display: 'inline-block',
          width: 18,
          height: 18,
          borderRadius: '50%',
          border: '2px solid rgba(255,255,255,0.12)',
          borderTopColor: 'var(--peach)',
          animation: 'vorn-spin 0.85s linear infinite',
          flexShrink: 0,
        }}
    />
  );
}
