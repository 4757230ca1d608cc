import type { ModelState } from '../model-state';
import type { ServiceState } from '../service';

export type Section = 'install' | 'cabinet' | 'account' | 'apple' | 'iphone' | 'catalog' | 'carrier';

/** Where the user's next step is: the first piece that is not ready yet, then the install itself. */
export function suggestedSection(model: ModelState, service: ServiceState): Section {
  if (service.signIn.phase !== 'signedIn') return 'account';
  if (!model.isAuthenticated) return 'apple';
  return 'install';
}
