// The restore screen of the AI round trip: its header here; its answer, result and matters
// panels are built into the body.
import * as T from '../texts.js';

export function RestoreScreen({ visible }) {
  return (
    <section class="screen restore-screen" id="screen-restore" hidden={!visible} aria-labelledby="title-restore">
      <header class="screen-head">
        <div>
          <h1 id="title-restore" class="screen-title">{T.RESTORE_TITLE}</h1>
          <p class="screen-subtitle">{T.RESTORE_SUBTITLE}</p>
        </div>
      </header>
      <div class="restore-body" aria-label={T.RESTORE_TOOLTIP} />
    </section>
  );
}
