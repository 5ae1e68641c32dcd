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

  // A reference: the same virtualised, keyed list written straight against the DOM.
  function referenceTable() {
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;inset:80px 40px 40px 260px;z-index:999;background:var(--island);overflow:auto';
    const inner = document.createElement('div');
    inner.style.position = 'relative';
    host.append(inner);
    document.body.append(host);
    const jobs = new Map();
    let order = [];
    const rows = new Map();
    let pending = false;
    function rowOf(j) {
      let el = rows.get(j.id);
      if (!el) {
        el = document.createElement('div');
        el.className = 'row';
        el.style.display = 'grid';
        el.style.gridTemplateColumns = '20px minmax(150px,1.4fr) 150px minmax(190px,1.3fr) 128px';
        for (let i = 0; i < 5; i++) el.append(document.createElement('div'));
        rows.set(j.id, el);
        inner.append(el);
      }
      if (el._job !== j) {
        el._job = j;
        const c = el.children;
        c[1].textContent = j.input.slice(j.input.lastIndexOf('/') + 1);
        c[2].textContent = String(j.sizeBytes);
        c[3].textContent = `${j.status} ${Math.round(j.progress * 100)}%`;
      }
      return el;
    }
    function draw() {
      pending = false;
      const top = host.scrollTop;
      const first = Math.max(0, Math.floor(top / 62) - 12);
      const last = Math.min(order.length, Math.ceil((top + host.clientHeight) / 62) + 12);
      const keep = new Set();
      inner.style.height = `${order.length * 62}px`;
      for (let i = first; i < last; i++) {
        const el = rowOf(jobs.get(order[i]));
        el.style.transform = `translateY(${i * 62}px)`;
        keep.add(order[i]);
      }
      for (const [id, el] of rows) if (!keep.has(id)) { el.remove(); rows.delete(id); }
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
      shown: (id, status) => { const el = rows.get(id); return Boolean(el && el._job.status === status); },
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

  // Times one event: from the call to the first frame in which the change is in the page.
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
    stats.latency.push(performance.now() - t0);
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

  // (a) 10,000 jobs, then 200 upserts every 150 ms for 10 s.
  async function streaming(target) {
    const jobs = await load(target, 10000);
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
