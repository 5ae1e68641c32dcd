// The page's icons: line drawings on a 24-unit grid, drawn here (no image files).

const PATHS = {
  ocr: ['M4 7V5a1 1 0 0 1 1-1h2', 'M17 4h2a1 1 0 0 1 1 1v2', 'M20 17v2a1 1 0 0 1-1 1h-2',
    'M7 20H5a1 1 0 0 1-1-1v-2', 'M8 9h8', 'M8 12h8', 'M8 15h5'],
  merge: ['M6 4v5a4 4 0 0 0 4 4h4', 'M18 4v5a4 4 0 0 1-4 4', 'M12 13v7', 'M9 17l3 3 3-3'],
  split: ['M12 4v7', 'M12 11l-6 5v4', 'M12 11l6 5v4', 'M9 7l3-3 3 3'],
  compress: ['M8 3l4 4 4-4', 'M12 7V2', 'M8 21l4-4 4 4', 'M12 17v5', 'M4 12h16'],
  text: ['M6 3h8l5 5v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z', 'M14 3v5h5', 'M8 13h8',
    'M8 17h6'],
  file: ['M6 3h8l5 5v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z', 'M14 3v5h5'],
  folder: ['M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'],
  pause: ['M9 5v14', 'M15 5v14'],
  stop: ['M7 6h10a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1z'],
  retry: ['M20 11a8 8 0 1 0-2.3 5.7', 'M20 5v6h-6'],
  x: ['M6 6l12 12', 'M18 6L6 18'],
  trash: ['M4 7h16', 'M10 11v6', 'M14 11v6', 'M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12',
    'M9 7V4h6v3'],
  reveal: ['M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
    'M11 13h6', 'M14 10l3 3-3 3'],
  open: ['M14 4h6v6', 'M20 4l-9 9', 'M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5'],
  log: ['M5 4h14v16H5z', 'M8 8h8', 'M8 12h8', 'M8 16h5'],
  up: ['M12 19V5', 'M6 11l6-6 6 6'],
  settings: ['M4 7h10', 'M18 7h2', 'M4 17h4', 'M12 17h8',
    'M16 5a2 2 0 1 1 0 4 2 2 0 0 1 0-4z', 'M10 15a2 2 0 1 1 0 4 2 2 0 0 1 0-4z'],
  check: ['M5 12.5l4.5 4.5L19 7.5'],
  alert: ['M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z', 'M12 7.5v5.5', 'M12 16.5v.01'],
  skip: ['M5 6l7 6-7 6', 'M13 6l7 6-7 6'],
  clock: ['M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z', 'M12 7v5l3 2'],
  copy: ['M9 9h10v11H9z', 'M5 15V5a1 1 0 0 1 1-1h9'],
  info: ['M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z', 'M12 11v5.5', 'M12 7.5v.01'],
  key: ['M8 8a4 4 0 1 1 0 8 4 4 0 0 1 0-8z', 'M12 12h9', 'M18 12v3', 'M15 12v2'],
  chevron: ['M9 6l6 6-6 6'],
  minus: ['M5 12h14'],
  down: ['M12 5v14', 'M6 13l6 6 6-6'],
  grip: ['M9 6h.01', 'M15 6h.01', 'M9 12h.01', 'M15 12h.01', 'M9 18h.01', 'M15 18h.01'],
  sort: ['M7 4v16', 'M4 7l3-3 3 3', 'M17 20V4', 'M14 17l3 3 3-3'],
  swap: ['M4 8h14', 'M15 5l3 3-3 3', 'M20 16H6', 'M9 13l-3 3 3 3'],
  save: ['M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1z', 'M8 4v5h7V4', 'M8 20v-6h8v6'],
  shield: ['M12 3l7 3v5c0 4.5-3 8-7 10-4-2-7-5.5-7-10V6z', 'M9 12h6'],
};

export const ICON_NAMES = [...Object.keys(PATHS), 'play'];

function Shape({ name }) {
  if (name === 'play') {
    return <path d="M8 5.5v13a.8.8 0 0 0 1.2.7l10.4-6.5a.8.8 0 0 0 0-1.4L9.2 4.8A.8.8 0 0 0 8 5.5z" fill="currentColor" stroke="none" />;
  }
  return (PATHS[name] || []).map((d) => <path d={d} />);
}

/** Every icon once, as symbols the page's icons point to. */
export function IconSprite() {
  return (
    <svg class="icon-sprite" width="0" height="0" aria-hidden="true" focusable="false">
      {ICON_NAMES.map((name) => (
        <symbol key={name} id={`i-${name}`} viewBox="0 0 24 24" fill="none" stroke="currentColor"
          stroke-width={name === 'grip' ? 2.6 : 1.8} stroke-linecap="round" stroke-linejoin="round">
          <Shape name={name} />
        </symbol>
      ))}
    </svg>
  );
}

export function Icon({ name, size = 16, className }) {
  return (
    <svg class={'icon' + (className ? ' ' + className : '')} width={size} height={size} viewBox="0 0 24 24"
      aria-hidden="true" focusable="false">
      <use href={`#i-${name}`} />
    </svg>
  );
}
