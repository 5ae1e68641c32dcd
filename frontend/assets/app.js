// A first page: the app's name, a command sent to the core, and the events that come back.
// The tool screens replace it.
const shell = window.__KESLO__;
const root = document.getElementById('root');

function el(tag, props = {}, children = []) {
  const node = Object.assign(document.createElement(tag), props);
  for (const child of children) node.append(child);
  return node;
}

const command = el('input', {id: 'command', value: 'shell_echo', spellcheck: false});
const args = el('textarea', {id: 'args', rows: 3, spellcheck: false,
  value: '{"value": "Hello", "event": "test://echo"}'});
const result = el('output', {id: 'result'});
const events = el('ul', {id: 'events'});
const send = el('button', {id: 'send', type: 'submit', textContent: 'Send'});

const form = el('form', {id: 'call'}, [
  el('label', {textContent: 'Command'}, [command]),
  el('label', {textContent: 'Arguments'}, [args]),
  send,
]);

root.append(
  el('header', {}, [el('h1', {id: 'title', textContent: 'Keslo PDF Tools'})]),
  el('main', {}, [
    form,
    el('h2', {textContent: 'Answer'}), result,
    el('h2', {textContent: 'Events'}), events,
  ]),
);

function show(node, text, failed) {
  node.textContent = text;
  node.classList.toggle('failed', failed);
}

form.addEventListener('submit', async (e) => {
  e.preventDefault();
  let parsed;
  try {
    parsed = args.value.trim() === '' ? {} : JSON.parse(args.value);
  } catch (err) {
    show(result, `Arguments are not JSON: ${err.message}`, true);
    return;
  }
  show(result, '…', false);
  try {
    show(result, JSON.stringify(await shell.invoke(command.value, parsed)), false);
  } catch (sentence) {
    show(result, sentence, true);
  }
});

function logEvent(name, payload) {
  events.append(el('li', {textContent: `${name} ${JSON.stringify(payload)}`}));
}

if (shell) {
  for (const name of ['test://echo', 'app://confirm-quit', 'shell://drag-enter',
                      'shell://drag-leave', 'shell://drag-drop']) {
    shell.listen(name, (payload) => logEvent(name, payload));
  }
  document.body.dataset.ready = 'true';
} else {
  show(result, 'The shell bridge is missing.', true);
}
