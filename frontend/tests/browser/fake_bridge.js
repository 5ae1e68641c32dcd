// The fake shell of the browser suite, installed before the page's script: it records every
// call, checks each command's argument keys and JSON types, answers from handlers that a test
// may replace, emits events in order and answers dialogs in the shell's forms.
// Runs in the page (addInitScript); `config` comes from the test.
(config) => {
  const id = 'id';
  const SPEC = {
    get_snapshot: { tool: 'text' }, add_paths: { tool: 'text', paths: 'texts' },
    set_settings: { tool: 'text', settings: 'json' }, start: { tool: 'text' }, pause: { tool: 'text' },
    stop: { tool: 'text' }, cancel_jobs: { tool: 'text', ids: 'ids' }, retry_jobs: { tool: 'text', ids: 'ids' },
    retry_failed: { tool: 'text' }, remove_jobs: { tool: 'text', ids: 'ids' },
    prioritize_jobs: { tool: 'text', ids: 'ids' }, clear_jobs: { tool: 'text', statuses: 'statuses' },
    job_log: { tool: 'text', id }, is_busy: {},
    merge_reorder: { groupId: id, inputs: 'texts' }, merge_move: { fromGroup: id, toGroup: 'id?', paths: 'texts' },
    merge_set_output: { groupId: id, path: 'text?' }, page_counts: { paths: 'texts' },
    validate_ranges: { ranges: 'text' }, open_path: { path: 'text' }, reveal_path: { path: 'text' },
    save_redaction_report: { tool: 'text', ids: 'ids', path: 'text', when: 'text' },
    quit_app: {}, restart_app: {}, runtime_info: {}, runtime_setup_status: {}, download_runtime: {},
    import_runtime: { path: 'text' }, cancel_runtime_download: {}, name_model_status: {},
    download_name_model: {}, cancel_name_model: {}, remove_name_model: {}, check_update: {},
    install_update: {}, analytics_status: {}, set_analytics: { enabled: 'bool' }, matters_list: {},
    matter_create: { name: 'text' }, matter_forget: { id: 'text' },
    restore_text: { text: 'text', matter: 'text?' }, restore_save: { path: 'text', text: 'text' },
  };
  const STATUSES = ['queued', 'running', 'paused', 'done', 'skipped', 'failed', 'cancelled'];
  const isId = (v) => Number.isInteger(v) && v >= 0;
  const CHECK = {
    text: (v) => typeof v === 'string',
    'text?': (v) => v === undefined || v === null || typeof v === 'string',
    id: isId,
    'id?': (v) => v === undefined || v === null || isId(v),
    texts: (v) => Array.isArray(v) && v.every((x) => typeof x === 'string'),
    ids: (v) => Array.isArray(v) && v.every(isId),
    statuses: (v) => Array.isArray(v) && v.every((x) => STATUSES.includes(x)),
    bool: (v) => typeof v === 'boolean',
    json: () => true,
  };

  const fake = {
    calls: [],
    problems: [],
    listeners: new Map(),
    dialogAnswers: [],
    snapshots: config.snapshots || {},
    settings: config.settings || {},
    handlers: {},
    deferred: [],
  };
  const copy = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const emptySnapshot = (tool) => ({ state: 'idle', fatal: null, settings: copy(fake.settings[tool] || {}), jobs: [] });

  fake.handlers = {
    get_snapshot: ({ tool }) => {
      const s = copy(fake.snapshots[tool] || emptySnapshot(tool));
      if (s && !s.settings) s.settings = copy(fake.settings[tool] || {});
      return s;
    },
    add_paths: ({ paths }) => ({ added: paths.length, duplicates: 0, ignored: 0 }),
    job_log: () => [],
    is_busy: () => false,
    runtime_info: () => ({ ok: true, root: '/opt/runtime', error: null, ocrmypdf: '14.0.1',
      tesseract: '5.3.0', languages: ['eng', 'deu'], supportsSuspend: true }),
    runtime_setup_status: () => ({ needed: false, downloading: false, sizeBytes: 0, url: null, error: null }),
    check_update: () => null,
    analytics_status: () => { throw "Usage data isn't built into this version yet."; },
    name_model_status: () => ({ installed: false, downloading: false, sizeBytes: 365452872 }),
    matters_list: () => [],
  };
  for (const [cmd, answer] of Object.entries(config.answers || {})) {
    fake.handlers[cmd] = () => {
      if (answer && typeof answer === 'object' && 'reject' in answer) throw answer.reject;
      return copy(answer);
    };
  }

  for (const cmd of config.defer || []) {
    fake.handlers[cmd] = () => new Promise((resolve, reject) => fake.deferred.push({ cmd, resolve, reject }));
  }

  /** A call left open: the test settles it with fake.settle(index, value | {reject}). */
  fake.defer = (cmd) => {
    fake.handlers[cmd] = () => new Promise((resolve, reject) => fake.deferred.push({ cmd, resolve, reject }));
  };
  fake.settle = (cmd, value, rejected = false) => {
    const at = fake.deferred.findIndex((d) => d.cmd === cmd);
    if (at < 0) throw new Error(`no open ${cmd} call`);
    const [d] = fake.deferred.splice(at, 1);
    if (rejected) d.reject(value);
    else d.resolve(copy(value));
  };

  function invoke(cmd, args = {}) {
    const name = String(cmd);
    fake.calls.push({ cmd: name, args: copy(args), at: performance.now() });
    const spec = SPEC[name];
    if (!spec) {
      fake.problems.push(`unknown command ${name}`);
      return Promise.reject(`Command ${name} not found`);
    }
    if (!args || typeof args !== 'object' || Array.isArray(args)) {
      fake.problems.push(`${name}: arguments are not an object`);
      return Promise.reject(`invalid args for command ${name}`);
    }
    for (const [key, type] of Object.entries(spec)) {
      if (!CHECK[type](args[key])) {
        fake.problems.push(`${name}: ${key} is not ${type}: ${JSON.stringify(args[key])}`);
        return Promise.reject(`invalid args \`${key}\` for command \`${name}\``);
      }
    }
    const handler = fake.handlers[name];
    return new Promise((resolve, reject) => {
      // Answers come later, as from the real shell.
      setTimeout(() => {
        try {
          Promise.resolve(handler ? handler(copy(args)) : null).then(
            (v) => resolve(v === undefined ? null : copy(v)),
            (e) => reject(typeof e === 'string' ? e : String(e)),
          );
        } catch (e) {
          reject(typeof e === 'string' ? e : String(e));
        }
      }, 0);
    });
  }

  function listen(event, handler) {
    const name = String(event);
    const reg = { handler };
    if (!fake.listeners.has(name)) fake.listeners.set(name, new Set());
    fake.listeners.get(name).add(reg);
    fake.calls.push({ listen: name, at: performance.now() });
    return Promise.resolve(() => {
      const set = fake.listeners.get(name);
      if (set) set.delete(reg);
    });
  }

  function deliver(name, payloadText) {
    const set = fake.listeners.get(name);
    if (!set || set.size === 0) return;
    const payload = payloadText === undefined ? null : JSON.parse(payloadText);
    for (const reg of Array.from(set)) {
      try {
        reg.handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }
  fake.emit = (name, payload) => deliver(name, JSON.stringify(payload === undefined ? null : payload));
  fake.listening = (name) => (fake.listeners.get(name) || new Set()).size;

  function dialogCall(kind, options) {
    fake.calls.push({ shell: kind, args: copy(options) });
    const answer = fake.dialogAnswers.length > 0 ? fake.dialogAnswers.shift() : null;
    return new Promise((resolve) => setTimeout(() => {
      if (kind === 'dialog.confirm') resolve(answer === true);
      else if (kind === 'dialog.open' && options && options.multiple) {
        resolve(answer === null ? null : Array.isArray(answer) ? answer : [answer]);
      } else resolve(answer);
    }, 0));
  }

  const api = Object.freeze({
    invoke, listen,
    dialog: Object.freeze({
      open: (o = {}) => dialogCall('dialog.open', o),
      save: (o = {}) => dialogCall('dialog.save', o),
      confirm: (o = {}) => dialogCall('dialog.confirm', o),
    }),
  });
  Object.defineProperty(window, '__KESLO__', { value: api, enumerable: false });
  Object.defineProperty(window, '__KESLO_EVENT__', { value: deliver, enumerable: false });
  Object.defineProperty(window, '__FAKE__', { value: fake, enumerable: false });

  // What fails a test: a policy violation or a promise nobody handled.
  document.addEventListener('securitypolicyviolation', (e) => {
    fake.problems.push(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`);
  });
  window.addEventListener('unhandledrejection', (e) => {
    fake.problems.push(`unhandled rejection: ${String(e.reason)}`);
  });
}
