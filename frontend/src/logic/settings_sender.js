// Sends a tool's settings to the engine: 300 ms after the last edit, or at once before a
// Start that follows any edit since the previous Start. Timers are given, so that the rules
// can be checked without waiting.

export const SEND_DELAY_MS = 300;

export function createSettingsSender({ send, setTimer, clearTimer, delay = SEND_DELAY_MS }) {
  let timer = null;
  let latest = null;
  let unanswered = 0;
  let editedSinceStart = false;

  function cancelTimer() {
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
  }

  function sendNow(settings) {
    unanswered += 1;
    return Promise.resolve()
      .then(() => send(settings))
      .finally(() => {
        unanswered -= 1;
      });
  }

  return {
    /** An edit: the whole new settings object. */
    edit(settings) {
      latest = settings;
      editedSinceStart = true;
      cancelTimer();
      timer = setTimer(() => {
        timer = null;
        // The timer's failure is not shown; the next meta event or snapshot settles it.
        sendNow(latest).catch(() => {});
      }, delay);
    },

    /** True while an edit waits for its timer or its answer. */
    pending() {
      return timer !== null || unanswered > 0;
    },

    /**
     * Before Start: sends the latest settings when anything was edited since the last Start.
     * Resolves when Start may go on; rejects with the refusal, and then Start must not run.
     */
    async beforeStart() {
      if (!editedSinceStart) return;
      cancelTimer();
      await sendNow(latest);
      editedSinceStart = false;
    },

    dispose() {
      cancelTimer();
    },
  };
}
