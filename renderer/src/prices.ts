// What a paid action costs and what stays on the balance, in the words the
// page shows beside every paid button.
import { formatRub } from './text';

/**
 * "50 ₽ · останется 1 200 ₽", or "50 ₽ · не хватает 30 ₽" when the balance is
 * short; without a known balance only the price; null when the price is unknown.
 */
export function costLabel(price: number | null, balance: number | null): string | null {
  if (price === null) return null;
  if (balance === null) return formatRub(price);
  if (balance < price) return `${formatRub(price)} · не хватает ${formatRub(price - balance)}`;
  return `${formatRub(price)} · останется ${formatRub(balance - price)}`;
}

/** Whether the balance is known to be below the price. */
export function isShort(price: number | null, balance: number | null): boolean {
  return price !== null && balance !== null && balance < price;
}

/** A refusal of the server for want of money (its 402 answer). */
export function isInsufficientFunds(message: string | null | undefined): boolean {
  return typeof message === 'string' && /недостаточно средств/i.test(message);
}

/** The question before a paid install of an app the phone already has. */
export function reinstallQuestion(price: number | null): string {
  return price === null
    ? 'Приложение уже на iPhone. Установить ещё раз?'
    : `Приложение уже на iPhone. Установить ещё раз за ${formatRub(price)}?`;
}
