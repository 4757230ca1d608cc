export function Brand({ large = false }: { large?: boolean }) {
  return (
    <div class={`brand${large ? ' brand-large' : ''}`}>
      <span class="brand-mark" aria-hidden="true">
        Z
      </span>
      <span class="brand-name">Zezaduv58</span>
    </div>
  );
}
