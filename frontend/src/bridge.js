// The page's one way to the shell: window.__KESLO__, installed by the shell before any page
// script runs. Nothing else in the page touches it.

const shell = typeof window !== 'undefined' ? window.__KESLO__ : undefined;

const missing = () => Promise.reject('The app shell is not available.');

export const bridgeAvailable = Boolean(shell);

/** Calls a command of the core; resolves with its JSON result, rejects with its sentence. */
export function invoke(cmd, args = {}) {
  if (!shell) return missing();
  return shell.invoke(cmd, args);
}

/** Listens to an event; resolves once registered, with the function that unlistens. */
export function listen(event, handler) {
  if (!shell) return Promise.resolve(() => {});
  return shell.listen(event, handler);
}

export const dialog = {
  open: (options) => (shell ? shell.dialog.open(options) : missing()),
  save: (options) => (shell ? shell.dialog.save(options) : missing()),
  confirm: (options) => (shell ? shell.dialog.confirm(options) : missing()),
};
