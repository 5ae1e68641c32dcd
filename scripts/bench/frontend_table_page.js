// The page side of the frontend-table benchmark: feeds jobs events as text through the shell's
// event entry (window.__KESLO_EVENT__) and times each from the listener's call to the first
// frame that shows it. Runs in Chromium (fake bridge) and in the real window alike.
// Defines window.__tableBench(scenario) -> figures.
(() => {
  const TOOL = 'compress';
  const EVENT = `engine://${TOOL}/jobs`;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  function job(id, over) {
    return {
      id, input: `/home/bench/in/folder-${id % 37}/file-${id}.pdf`, inputs: [], name: null, groupDir: null,
      target: null, baseDir: '/home/bench/in', sizeBytes: 100000 + id, status: 'queued', stage: null,
      stageCurrent: 0, stageTotal: null, pages: 3, progress: 0, output: null, outputs: [], outputSize: null,
      extra: null, message: null, errorKind: null, attempts: 0, warnings: 0, startedAt: null,
      finishedAt: null, activeMs: 0, ...over,
    };
  }

  // A reference: the same virtualised, keyed list with the same rows (cells, chip, details,
  // bar, message, action buttons and the page's own classes), written straight against the DOM.
  const LABELS = { queued: 'Queued', running: 'Processing', paused: 'Paused', done: 'Done',
    skipped: 'Skipped', failed: 'Failed', cancelled: 'Cancelled' };
  const ICONS = { queued: 'clock', running: 'ocr', paused: 'pause', done: 'check', skipped: 'skip',
    failed: 'alert', cancelled: 'x' };
  const SVG = 'http://www.w3.org/2000/svg';
  function icon(name, size) {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('class', 'icon');
    svg.setAttribute('width', size);
    svg.setAttribute('height', size);
    svg.setAttribute('viewBox', '0 0 24 24');
    const use = document.createElementNS(SVG, 'use');
    use.setAttribute('href', `#i-${name}`);
    svg.append(use);
    return svg;
  }
  const el = (tag, cls, parent) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.append(e);
    return e;
  };
  function referenceTable() {
    const host = el('div', 'table-body');
    host.style.cssText = 'position:fixed;inset:120px 40px 40px 260px;z-index:999;background:var(--island)';
    const inner = el('div', 'table-rows', host);
    document.body.append(host);
    const jobs = new Map();
    const order = [];
    const rows = new Map();
    let pending = false;
    function build() {
      const row = el('div', 'row');
      row.style.gridTemplateColumns = '20px minmax(150px, 1.4fr) 150px minmax(190px, 1.3fr) 128px';
      const check = el('input', 'row-check', el('div', 'cell cell-check', row));
      check.type = 'checkbox';
      const file = el('div', 'cell cell-file', row);
      const name = el('span', 'file-name', file);
      const path = el('span', 'file-path', file);
      const size = el('div', 'cell numeric', row);
      const status = el('div', 'cell cell-status', row);
      const line = el('div', 'status-line', status);
      const chip = el('span', 'chip', line);
      const chipIcon = icon('clock', 12);
      chip.append(chipIcon, document.createTextNode(''));
      const details = [0, 1, 2, 3].map(() => el('span', 'status-detail', line));
      const bar = el('div', 'row-bar', status);
      const fill = el('div', 'row-bar-fill', bar);
      const message = el('div', 'status-message muted', status);
      const actions = el('div', 'cell cell-actions', row);
      for (const a of ['swap', 'open', 'reveal', 'retry', 'log', 'x', 'trash']) {
        el('button', 'row-action', actions).append(icon(a, 15));
      }
      return { row, name, path, size, chip, chipUse: chipIcon.firstChild, details, bar, fill, message, actions };
    }
    function fillRow(r, j) {
      r.name.textContent = j.input.slice(j.input.lastIndexOf('/') + 1);
      r.path.textContent = `\u200e${j.input.slice(0, j.input.lastIndexOf('/'))}\u200e`;
      r.size.textContent = `${(j.sizeBytes / 1024).toFixed(0)} KB`;
      r.chip.dataset.status = j.status;
      r.chipUse.setAttribute('href', `#i-${ICONS[j.status]}`);
      r.chip.lastChild.data = LABELS[j.status];
      const active = j.status === 'running' || j.status === 'paused';
      r.details[0].hidden = !active;
      r.details[0].textContent = active ? `${j.stage} · ${j.stageCurrent}/${j.stageTotal}` : '';
      r.bar.hidden = !active;
      r.fill.style.width = `${Math.max(2, j.progress * 100).toFixed(1)}%`;
      r.message.hidden = active || !j.message;
      const buttons = r.actions.children;
      buttons[1].hidden = j.status !== 'done';
      buttons[2].hidden = j.status !== 'done';
      buttons[4].hidden = !active && !(j.attempts > 0);
      buttons[5].hidden = !(active || j.status === 'queued');
      buttons[6].hidden = active;
    }
    function rowOf(j) {
      let r = rows.get(j.id);
      if (!r) {
        r = build();
        rows.set(j.id, r);
        inner.append(r.row);
      }
      if (r.job !== j) {
        r.job = j;
        fillRow(r, j);
      }
      return r;
    }
    function draw() {
      pending = false;
      const top = host.scrollTop;
      const first = Math.max(0, Math.floor(top / 62) - 12);
      const last = Math.min(order.length, Math.ceil((top + host.clientHeight) / 62) + 12);
      const keep = new Set();
      inner.style.height = `${order.length * 62}px`;
      for (let i = first; i < last; i++) {
        const r = rowOf(jobs.get(order[i]));
        const y = `translateY(${i * 62}px)`;
        if (r.row.style.transform !== y) r.row.style.transform = y;
        keep.add(order[i]);
      }
      for (const [id, r] of rows) if (!keep.has(id)) { r.row.remove(); rows.delete(id); }
    }
    return {
      deliver(text) {
        const ev = JSON.parse(text);
        for (const j of ev.upserts) {
          if (!jobs.has(j.id)) order.push(j.id);
          jobs.set(j.id, j);
        }
        if (!pending) { pending = true; requestAnimationFrame(draw); }
      },
      shown: (id, status) => { const r = rows.get(id); return Boolean(r && r.job.status === status); },
      rowCount: () => rows.size,
      remove: () => host.remove(),
    };
  }

  const appTarget = {
    deliver: (text) => window.__KESLO_EVENT__(EVENT, text),
    shown: (id, status) => {
      const chip = document.querySelector(`#screen-${TOOL} .row[data-job-id="${id}"] .chip`);
      return Boolean(chip && chip.dataset.status === status);
    },
    rowCount: () => document.querySelectorAll(`#screen-${TOOL} .row`).length,
  };

  // Times one event: from the listener's call to the first frame in which the change is in the page.
  async function timed(target, text, probe, stats) {
    const p0 = performance.now();
    JSON.parse(text);
    stats.parse.push(performance.now() - p0);
    const t0 = performance.now();
    target.deliver(text);
    for (;;) {
      await frame();
      if (target.shown(probe.id, probe.status)) break;
    }
    // From the listener's call: the bridge's JSON parse is reported apart.
    stats.latency.push(performance.now() - t0 - stats.parse[stats.parse.length - 1]);
    stats.rows = Math.max(stats.rows, target.rowCount());
  }

  function frameWatch() {
    let last = performance.now();
    let worst = 0;
    let on = true;
    (function tick(t) {
      if (!on) return;
      worst = Math.max(worst, t - last);
      last = t;
      requestAnimationFrame(tick);
    })(last);
    return () => { on = false; return worst; };
  }

  const summary = (stats, longest) => {
    const sorted = [...stats.latency].sort((a, b) => a - b);
    const parse = [...stats.parse].sort((a, b) => a - b);
    return {
      events: sorted.length,
      median: sorted[Math.floor(sorted.length / 2)],
      worst: sorted[sorted.length - 1],
      parseMedian: parse[Math.floor(parse.length / 2)],
      longestFrame: longest,
      mostRows: stats.rows,
    };
  };

  async function load(target, n) {
    const jobs = Array.from({ length: n }, (_, i) => job(i + 1));
    await timed(target, JSON.stringify({ upserts: jobs, removed: [] }), { id: 1, status: 'queued' },
      { parse: [], latency: [], rows: 0 });
    return jobs;
  }

  // A few events first, not counted: the engine's compiler and the styles of each row state
  // warm up before anything is timed.
  async function warmUp(target, jobs) {
    const scratch = { parse: [], latency: [], rows: 0 };
    for (let round = 0; round < 6; round++) {
      const status = ['running', 'done', 'failed'][round % 3];
      const batch = jobs.slice(0, 40).map((j) => ({ ...j, status, progress: 0.5, stage: 'Page', stageCurrent: 1,
        stageTotal: 3, attempts: 1, message: status === 'failed' ? 'Broken' : null }));
      await timed(target, JSON.stringify({ upserts: batch, removed: [] }), { id: batch[0].id, status }, scratch);
      await sleep(50);
    }
    const back = jobs.slice(0, 40);
    await timed(target, JSON.stringify({ upserts: back, removed: [] }), { id: back[0].id, status: back[0].status }, scratch);
  }

  // (a) 10,000 jobs, then 200 upserts every 150 ms for 10 s.
  async function streaming(target) {
    const jobs = await load(target, 10000);
    await warmUp(target, jobs);
    const stats = { parse: [], latency: [], rows: 0 };
    const stop = frameWatch();
    const started = performance.now();
    let round = 0;
    while (performance.now() - started < 10000) {
      const begin = performance.now();
      round += 1;
      const status = round % 2 ? 'running' : 'done';
      const batch = [];
      // The first rows (in view) and a spread of others.
      for (let k = 0; k < 200; k++) {
        const i = k < 20 ? k : (round * 211 + k * 47) % jobs.length;
        jobs[i] = { ...jobs[i], status, progress: (round % 10) / 10, stage: 'Page', stageCurrent: 1, stageTotal: 3 };
        batch.push(jobs[i]);
      }
      await timed(target, JSON.stringify({ upserts: batch, removed: [] }), { id: jobs[0].id, status }, stats);
      await sleep(Math.max(0, 150 - (performance.now() - begin)));
    }
    return summary(stats, stop());
  }

  // (b) a 5,000-job list; one event upserting all 5,000, 20 times.
  async function wholeList(target) {
    const jobs = await load(target, 5000);
    await warmUp(target, jobs);
    const stats = { parse: [], latency: [], rows: 0 };
    const stop = frameWatch();
    for (let round = 1; round <= 20; round++) {
      const status = round % 2 ? 'running' : 'queued';
      const all = jobs.map((j) => ({ ...j, status, progress: round / 20 }));
      await timed(target, JSON.stringify({ upserts: all, removed: [] }), { id: 1, status }, stats);
      await sleep(60);
    }
    return summary(stats, stop());
  }

  async function clearApp() {
    const ids = Array.from({ length: 10000 }, (_, i) => i + 1);
    window.__KESLO_EVENT__(EVENT, JSON.stringify({ upserts: [], removed: ids }));
    await frame();
    await frame();
  }

  window.__tableBench = async (scenario) => {
    document.querySelector(`.nav-item[data-screen="${TOOL}"]`).click();
    await frame();
    if (scenario === 'stream') {
      const app = await streaming(appTarget);
      await clearApp();
      const ref = referenceTable();
      const reference = await streaming(ref);
      ref.remove();
      return { app, reference };
    }
    await clearApp();
    const app = await wholeList(appTarget);
    await clearApp();
    return { app };
  };
})();
