// The page counts of the merge editors: one store for the page's lifetime.
import * as C from '../../commands.js';
import { createPageCounts } from '../../logic/merge.js';

export const pageCounts = createPageCounts((paths) => C.pageCounts(paths).catch((e) => {
  // Shown as "?"; the reason only goes to the console.
  console.warn('Page counts failed:', e);
  throw e;
}));
