import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSettingsSender } from '../../src/logic/settings_sender.js';

// Fake timers: the test moves the time itself.
function clock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimer: (fn, ms) => {
      const id = next++;
      timers.set(id, { fn, at: now + ms });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    async advance(ms) {
      now += ms;
      for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now) {
          timers.delete(id);
          t.fn();
        }
      }
      await new Promise((r) => setImmediate(r));
    },
  };
}

function setup(refuse = null) {
  const c = clock();
  const log = [];
  const sender = createSettingsSender({
    setTimer: c.setTimer, clearTimer: c.clearTimer,
    send: (s) => {
      log.push(['set_settings', s]);
      return refuse ? Promise.reject(refuse) : Promise.resolve(null);
    },
  });
  const start = async () => {
    try {
      await sender.beforeStart();
    } catch (e) {
      log.push(['refused', e]);
      return;
    }
    log.push(['start']);
  };
  return { c, log, sender, start };
}

test('edits are sent 300 ms after the last one, whole', async () => {
  const { c, log, sender } = setup();
  sender.edit({ parallelFiles: 2 });
  await c.advance(200);
  sender.edit({ parallelFiles: 3 });
  assert.equal(sender.pending(), true);
  await c.advance(299);
  assert.deepEqual(log, []);
  await c.advance(1);
  assert.deepEqual(log, [['set_settings', { parallelFiles: 3 }]]);
  assert.equal(sender.pending(), false);
});

test('Start within 300 ms sends the edit first and nothing comes later', async () => {
  const { c, log, sender, start } = setup();
  sender.edit({ suffix: '_new' });
  await c.advance(100);
  await start();
  await c.advance(1000);
  assert.deepEqual(log, [['set_settings', { suffix: '_new' }], ['start']]);
});

test('Start after the timer sent the edit sends it again; a second Start sends nothing', async () => {
  const { c, log, sender, start } = setup();
  sender.edit({ a: 1 });
  await c.advance(300);
  await start();
  await start();
  assert.deepEqual(log, [['set_settings', { a: 1 }], ['set_settings', { a: 1 }], ['start'], ['start']]);
});

test('a refused set_settings stops the Start', async () => {
  const { c, log, sender, start } = setup('Invalid settings: bad');
  sender.edit({ a: 1 });
  await start();
  await c.advance(1000);
  assert.deepEqual(log, [['set_settings', { a: 1 }], ['refused', 'Invalid settings: bad']]);
  assert.equal(sender.pending(), false);
});
