// Building blocks shared by every screen.
import type { ButtonHTMLAttributes, ComponentChildren } from 'preact';
import { IconAlert, IconCheck, IconInfo } from './icons';

type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'disabled'> & {
  variant?: 'primary' | 'secondary' | 'ghost' | 'danger';
  busy?: boolean;
  icon?: ComponentChildren;
  disabled?: boolean;
  type?: 'button' | 'submit';
};

export function Button({ variant = 'secondary', busy = false, icon, children, disabled, type, ...rest }: ButtonProps) {
  return (
    <button
      {...rest}
      type={type ?? 'button'}
      class={`btn btn-${variant}${busy ? ' is-busy' : ''}${rest.class ? ` ${rest.class}` : ''}`}
      disabled={disabled || busy}
      aria-busy={busy ? 'true' : undefined}
    >
      {busy ? <Spinner /> : icon}
      <span>{children}</span>
    </button>
  );
}

export function Spinner({ label }: { label?: string }) {
  return <span class="spinner" role={label ? 'img' : undefined} aria-label={label} aria-hidden={label ? undefined : 'true'} />;
}

/** A bar that fills with fraction (0 to 1); without a fraction it runs back and forth. */
export function Progress({ label, fraction }: { label: string; fraction?: number | null }) {
  if (fraction == null || !Number.isFinite(fraction)) {
    return (
      <div class="progress" role="progressbar" aria-label={label} aria-busy="true">
        <div class="progress-bar" />
      </div>
    );
  }
  const percent = Math.round(Math.min(1, Math.max(0, fraction)) * 100);
  return (
    <div class="progress" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <div class="progress-fill" style={{ width: `${percent}%` }} />
    </div>
  );
}

type Tone = 'info' | 'success' | 'warning' | 'error';

export function Notice({
  tone,
  title,
  children,
  actions,
  live,
}: {
  tone: Tone;
  title?: string;
  children?: ComponentChildren;
  actions?: ComponentChildren;
  live?: boolean;
}) {
  const Icon = tone === 'success' ? IconCheck : tone === 'info' ? IconInfo : IconAlert;
  const role = live ? (tone === 'error' ? 'alert' : 'status') : undefined;
  return (
    <div class={`notice notice-${tone}`} role={role}>
      <span class="notice-icon">
        <Icon />
      </span>
      <div class="notice-body">
        {title && <p class="notice-title">{title}</p>}
        {children && <div class="notice-text">{children}</div>}
        {actions && <div class="notice-actions">{actions}</div>}
      </div>
    </div>
  );
}

export function Card({
  children,
  class: cls,
  labelledBy,
}: {
  children: ComponentChildren;
  class?: string;
  labelledBy?: string;
}) {
  return (
    <section class={`card${cls ? ` ${cls}` : ''}`} aria-labelledby={labelledBy}>
      {children}
    </section>
  );
}

/** The heading of a screen; the shell moves focus to it when the user opens the screen. */
export function ScreenTitle({ children, lead }: { children: ComponentChildren; lead?: ComponentChildren }) {
  return (
    <header class="screen-head">
      <h1 tabIndex={-1}>
        {children}
      </h1>
      {lead && <p class="lead">{lead}</p>}
    </header>
  );
}

export function describedBy(id: string, hint?: string, error?: string | null): string | undefined {
  if (error) return `${id}-error`;
  if (hint) return `${id}-hint`;
  return undefined;
}
