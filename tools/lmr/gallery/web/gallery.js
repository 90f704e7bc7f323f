// The gallery's page: what lmr knows of the camera, kept up to date by the
// server's events. Every request carries the session's token, which came in
// the address's fragment; text from the camera only ever goes in as text.
'use strict';

const token = (() => {
  const m = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (m) {
    sessionStorage.setItem('lumora-token', m[1]);
    history.replaceState(null, '', location.pathname);
  }
  return sessionStorage.getItem('lumora-token') || '';
})();

const state = {
  connection: {},
  pictures: new Map(),   // number -> picture
  selected: new Set(),
  anchor: 0,             // the last picture clicked, for shift-click
  jobs: new Map(),       // id -> {kind, state, percent, pictures}
  thumbs: new Map(),     // number -> {version, url}
  detail: 0,             // the picture the detail view shows
  detailJob: 0,
  closed: false,
};

const $ = (id) => document.getElementById(id);
const el = (tag, props = {}, ...children) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c != null) e.append(c);
  return e;
};

async function api(path, options = {}) {
  const headers = Object.assign({'X-Lumora-Token': token}, options.headers || {});
  const res = await fetch(path, Object.assign({}, options, {headers}));
  if (!res.ok) {
    let why = res.status + ' ' + res.statusText;
    try { why = (await res.json()).error || why; } catch (e) { /* not JSON */ }
    throw new Error(why);
  }
  return res;
}

function post(path, fields = {}) {
  return api(path, {method: 'POST', body: new URLSearchParams(fields)});
}

function notice(text, bad) {
  const p = el('p', {class: bad ? 'error' : 'notice-good', text});
  $('notices').prepend(p);
  while ($('notices').children.length > 8) $('notices').lastChild.remove();
}

// --- the connection -----------------------------------------------------------

function showConnection(c) {
  state.connection = c;
  const text = {opening: 'opening the camera...', open: 'open', closed: 'closed', failed: 'failed',
    'no-token': 'not connected: this page has no token'};
  $('conn-state').textContent = (text[c.state] || c.state) + (c.error ? ': ' + c.error : '');
  $('conn-state').classList.toggle('error', c.state === 'failed' || !!c.error);
  $('conn-port').textContent = c.port || '-';
  $('conn-baud').textContent = c.baudRate ? c.baudRate + ' baud' : '-';
  $('conn-camera').textContent = c.cameraClass >= 0
    ? (c.cameraType ? c.cameraType + ', ' : '') + 'class ' + c.cameraClass + ' (' + c.cameraClassText + ')'
    : '-';
  $('conn-taken').textContent = c.picturesTaken >= 0 ? c.picturesTaken : '-';
  $('conn-remaining').textContent = c.picturesRemaining >= 0 ? c.picturesRemaining + ' more' : '-';
  $('conn-into').textContent = c.into || '-';
  showToCome(c.toCome);
  const usable = c.state === 'open';
  // Tiles drawn before the camera was open get their buttons too.
  for (const b of document.querySelectorAll('header button, #toolbar button, #grid button')) b.disabled = !usable;
  $('upload-input').disabled = !usable;
  if (c.state === 'closed' || c.state === 'failed') {
    state.closed = true;
    $('to-come').textContent = c.state === 'closed' ? 'The camera is closed: this page can be closed too.' : '';
  }
  updateSelection();
}

function showToCome(n) {
  if (state.closed) return;
  $('to-come').textContent = n > 0 ? n + ' thumbnail' + (n === 1 ? '' : 's') + ' still to come' : '';
}

// --- the grid ------------------------------------------------------------------

// How far to turn the camera's thumbnail to show the picture as it will look.
// The thumbnail belongs to the picture as the camera holds it, already turned
// with it when it was turned on a computer; a download turned here since is
// shown with that turn. ROTATE counts counter-clockwise, CSS clockwise.
function turnOf(p) {
  const turned = p.file ? (((p.fileRotation - (p.rotation || 0)) % 360) + 360) % 360 : 0;
  return (360 - turned) % 360;
}

function tileOf(n) {
  return document.querySelector('#grid > [data-picture="' + n + '"]');
}

function describe(p) {
  const parts = ['Picture ' + p.picture];
  if (p.date) parts.push('taken ' + p.date.replace('T', ' '));
  if (p.width) parts.push(p.width + ' by ' + p.height + ' pixels');
  if (p.protected) parts.push('protected');
  return parts.join(', ');
}

function renderTile(p) {
  let tile = tileOf(p.picture);
  if (!tile) {
    tile = el('li', {class: 'tile', 'data-picture': p.picture, tabindex: '0', 'aria-selected': 'false'});
    tile.addEventListener('click', (ev) => onTileClick(ev, Number(tile.dataset.picture)));
    tile.addEventListener('keydown', (ev) => onTileKey(ev, Number(tile.dataset.picture)));
    const grid = $('grid');
    const after = [...grid.children].find((t) => Number(t.dataset.picture) > p.picture);
    grid.insertBefore(tile, after || null);
  }
  // The image already shown stays: a new element for the same thumbnail
  // would be decoded again, and would be blank until it is.
  const shown = tile.querySelector('.image img');
  tile.replaceChildren();
  const image = el('div', {class: 'image', title: 'Show the picture and its information'});
  image.addEventListener('click', (ev) => { ev.stopPropagation(); openDetail(p.picture); });
  const thumb = state.thumbs.get(p.picture);
  if (thumb && thumb.url) {
    const img = shown && shown.getAttribute('src') === thumb.url ? shown : el('img', {src: thumb.url});
    img.alt = describe(p);
    img.style.transform = 'rotate(' + turnOf(p) + 'deg)';
    image.append(img);
  } else {
    image.append(el('span', {class: 'placeholder',
      text: p.thumbnail === 'failed' ? 'no thumbnail' : 'thumbnail to come'}));
  }
  const size = p.width ? p.width + ' x ' + p.height : '';
  tile.append(image,
    el('div', {class: 'line1'}, el('span', {text: '#' + p.picture}),
      p.protected ? el('span', {class: 'badge', text: 'protected'}) : null),
    el('div', {class: 'line2', text: (p.date ? p.date.replace('T', ' ') : 'no date') + (size ? ' \u00b7 ' + size : '')}));
  const job = [...state.jobs.values()].find((j) => j.state === 'running' && j.picture === p.picture);
  // A bar only while this picture's own transfer runs: a job of several
  // pictures goes on to the next.
  if (job && job.percent != null && (p.state === 'downloading' || p.state === 'loading')) tile.append(el('progress', {max: '100', value: String(job.percent), 'aria-label': 'Transfer of picture ' + p.picture}));
  let stateText = p.message || p.error || '';
  if (!stateText && p.file) stateText = 'downloaded: ' + p.file;
  if (!stateText && p.state) stateText = p.state;
  tile.append(el('div', {class: 'state' + (p.failed || (p.error && !p.message) ? ' bad' : (p.file ? ' good' : '')), text: stateText}));
  const button = (name, action) => el('button', {type: 'button', 'aria-label': name, title: name + ' picture ' + p.picture,
    text: name, onclick: (ev) => { ev.stopPropagation(); act(action, [p.picture]); }});
  tile.append(el('div', {class: 'buttons'},
    button('Download', 'download'), button('Turn left', 'turn-left'), button('Turn right', 'turn-right'),
    p.protected ? button('Unprotect', 'unprotect') : button('Protect', 'protect'),
    button('Erase', 'erase')));
  for (const b of tile.querySelectorAll('button')) b.disabled = state.connection.state !== 'open';
  tile.setAttribute('aria-selected', state.selected.has(p.picture) ? 'true' : 'false');
  tile.setAttribute('aria-label', describe(p));
}

async function loadThumb(p) {
  if (p.thumbnail !== 'ready') return;
  const had = state.thumbs.get(p.picture);
  if (had && had.version === p.thumbVersion) return;
  state.thumbs.set(p.picture, {version: p.thumbVersion, url: had && had.url});
  try {
    const blob = await (await api('/api/thumbnail/' + p.picture)).blob();
    const now = state.thumbs.get(p.picture);
    if (!now || now.version !== p.thumbVersion) return;
    if (now.url) URL.revokeObjectURL(now.url);
    now.url = URL.createObjectURL(blob);
    const current = state.pictures.get(p.picture);
    if (current) renderTile(current);
    if (state.detail === p.picture) showDetail();
  } catch (e) {
    notice('thumbnail of picture ' + p.picture + ': ' + e.message, true);
  }
}

function setPicture(p) {
  state.pictures.set(p.picture, p);
  renderTile(p);
  loadThumb(p);
  $('empty').hidden = state.pictures.size > 0 || state.connection.state !== 'open';
  if (state.detail === p.picture) showDetail();
}

function erased(n) {
  // Pictures after n move down one number, as in the camera.
  const moved = new Map();
  const thumbs = new Map();
  for (const [k, p] of state.pictures) {
    if (k === n) continue;
    const to = k > n ? k - 1 : k;
    moved.set(to, Object.assign({}, p, {picture: to}));
    if (state.thumbs.has(k)) thumbs.set(to, state.thumbs.get(k));
  }
  const gone = state.thumbs.get(n);
  if (gone && gone.url) URL.revokeObjectURL(gone.url);
  state.pictures = moved;
  state.thumbs = thumbs;
  state.selected.clear();
  if (state.detail === n) $('detail').close();
  $('grid').replaceChildren();
  for (const k of [...moved.keys()].sort((a, b) => a - b)) renderTile(moved.get(k));
  updateSelection();
}

// --- selection -----------------------------------------------------------------

function updateSelection() {
  for (const n of [...state.selected]) if (!state.pictures.has(n)) state.selected.delete(n);
  $('selected-count').textContent = state.selected.size + ' selected';
  for (const b of document.querySelectorAll('.for-selection'))
    b.disabled = state.selected.size === 0 || state.connection.state !== 'open';
  for (const tile of document.querySelectorAll('#grid > .tile'))
    tile.setAttribute('aria-selected', state.selected.has(Number(tile.dataset.picture)) ? 'true' : 'false');
}

function onTileClick(ev, n) {
  if (ev.shiftKey && state.anchor) {
    const [a, b] = [Math.min(state.anchor, n), Math.max(state.anchor, n)];
    for (let k = a; k <= b; ++k) if (state.pictures.has(k)) state.selected.add(k);
  } else if (state.selected.has(n)) {
    state.selected.delete(n);
  } else {
    state.selected.add(n);
  }
  state.anchor = n;
  updateSelection();
}

function onTileKey(ev, n) {
  if (ev.target !== ev.currentTarget) return;
  const tiles = [...document.querySelectorAll('#grid > .tile')];
  const at = tiles.indexOf(ev.currentTarget);
  const perRow = Math.max(1, Math.round($('grid').clientWidth / ev.currentTarget.offsetWidth));
  const go = (i) => { if (tiles[i]) tiles[i].focus(); };
  switch (ev.key) {
    case ' ': ev.preventDefault(); onTileClick(ev, n); break;
    case 'Enter': ev.preventDefault(); openDetail(n); break;
    case 'ArrowRight': ev.preventDefault(); go(at + 1); break;
    case 'ArrowLeft': ev.preventDefault(); go(at - 1); break;
    case 'ArrowDown': ev.preventDefault(); go(at + perRow); break;
    case 'ArrowUp': ev.preventDefault(); go(at - perRow); break;
    case 'Delete': ev.preventDefault(); act('erase', [n]); break;
    default: break;
  }
}

// --- requests ------------------------------------------------------------------

const actionText = {
  download: 'download', 'turn-left': 'turn left', 'turn-right': 'turn right', protect: 'protect',
  unprotect: 'unprotect', erase: 'erase', view: 'load', take: 'take a picture', setting: 'change a setting',
  upload: 'upload',
};

async function act(action, pictures) {
  if (!pictures.length) return;
  if (action === 'erase') {
    const kept = pictures.filter((n) => (state.pictures.get(n) || {}).protected);
    const question = 'Erase ' + (pictures.length === 1 ? 'picture ' + pictures[0] : pictures.length + ' pictures') +
      ' from the camera?' + (kept.length ? ' Protected pictures (' + kept.join(', ') + ') are kept.' : '') +
      ' This cannot be undone.';
    if (!window.confirm(question)) return;
  }
  try {
    const res = await post('/api/' + action, {pictures: pictures.join(',')});
    return (await res.json()).job;
  } catch (e) {
    notice((actionText[action] || action) + ': ' + e.message, true);
  }
}

function setJob(ev) {
  const job = state.jobs.get(ev.id) || {percent: null, picture: 0};
  Object.assign(job, {kind: ev.kind, state: ev.state, pictures: ev.pictures, message: ev.message, name: ev.name});
  state.jobs.set(ev.id, job);
  if (ev.state === 'done' || ev.state === 'cancelled' || ev.state === 'failed') {
    state.jobs.delete(ev.id);
    if (ev.state === 'cancelled' && ev.message) notice((actionText[ev.kind] || ev.kind) + ': ' + ev.message, false);
    if (ev.pictures) for (const n of ev.pictures) { const p = state.pictures.get(n); if (p) renderTile(p); }
  }
  renderJobs();
}

function renderJobs() {
  const box = $('jobs');
  box.replaceChildren();
  for (const [id, job] of state.jobs) {
    if (job.state !== 'running' && job.state !== 'queued') continue;
    const what = (actionText[job.kind] || job.kind) + (job.name ? ' ' + job.name : job.picture ? ' picture ' + job.picture :
      (job.pictures && job.pictures.length ? ' ' + job.pictures.join(', ') : ''));
    const row = el('div', {class: 'job'}, el('span', {text: (job.state === 'queued' ? 'waiting: ' : '') + what}));
    if (job.state === 'running' && job.percent != null)
      row.append(el('progress', {max: '100', value: String(job.percent), 'aria-label': what}), el('span', {text: job.percent + ' %'}));
    if (['download', 'view', 'turn-left', 'turn-right', 'upload'].includes(job.kind) || job.state === 'queued')
      row.append(el('button', {type: 'button', text: 'Cancel', 'aria-label': 'Cancel ' + what,
        onclick: () => cancel(id)}));
    box.append(row);
  }
}

async function cancel(id) {
  try { await post('/api/cancel', {job: String(id)}); } catch (e) { notice('cancel: ' + e.message, true); }
}

// --- the detail view -----------------------------------------------------------

function openDetail(n) {
  state.detail = n;
  $('detail-error').textContent = '';
  showDetail();
  if (!$('detail').open) $('detail').showModal();
}

function showDetail() {
  const p = state.pictures.get(state.detail);
  if (!p) return;
  $('detail-title').textContent = 'Picture ' + p.picture;
  const img = $('detail-img');
  const thumb = state.thumbs.get(p.picture);
  const src = p.full && state.fullUrl && state.fullFor === p.picture ? state.fullUrl : (thumb && thumb.url) || '';
  if (img.getAttribute('src') !== src) { if (src) img.src = src; else img.removeAttribute('src'); }
  img.alt = describe(p) + (src && src === state.fullUrl ? ' (the whole picture)' : ' (thumbnail)');
  img.style.transform = 'rotate(' + turnOf(p) + 'deg)';
  $('detail-caption').textContent = p.file ? 'Downloaded into ' + p.file : 'Not downloaded into the folder';
  const loading = p.state === 'loading';
  $('detail-load').hidden = !!(p.full && state.fullFor === p.picture) || loading;
  $('detail-progress').hidden = !loading;
  $('detail-cancel').hidden = !loading;
  if (p.message && p.failed) $('detail-error').textContent = p.message;
  const body = $('detail-info').tBodies[0];
  body.replaceChildren();
  const row = (k, v) => body.append(el('tr', {}, el('th', {scope: 'row', text: k}), el('td', {text: String(v)})));
  row('Number', p.picture);
  const i = p.info;
  if (!p.hasInfo || !i) {
    row('Information', p.error || 'not read yet');
  } else {
    // Every field of the picture's information, in a person's words.
    row('Taken (camera clock)', i.date ? i.date.replace('T', ' ') : 'no date');
    row('Width', i.width + ' pixels');
    row('Height', i.height + ' pixels');
    row('Resolution', i.xDpi + ' x ' + i.yDpi + ' dpi');
    row('Thumbnail', i.thumbWidth + ' x ' + i.thumbHeight + ' pixels');
    row('Exposure', i.exposure || i.shutter);
    row('Flash', i.flash ? 'yes (' + i.flash + ')' : 'no');
    row('Macro', i.macro ? 'yes (' + i.macro + ')' : 'no');
    row('Colour mode', i.colorMode);
    row('Turned', i.rotation ? i.rotation + '\u00b0 counter-clockwise' : 'no');
    row('Protected', i.protected ? 'yes' : 'no');
    row('Id', i.id);
  }
  const turned = {90: 'turned left', 180: 'turned over', 270: 'turned right'}[p.fileRotation];
  if (p.file) row('Download', p.file + (turned ? ' (' + turned + ' from the camera\'s)' : ''));
}

async function loadFull() {
  const n = state.detail;
  const p = state.pictures.get(n);
  if (!p) return;
  if (!p.full) {
    state.detailJob = await act('view', [n]);
    return;  // the picture event says when it is there
  }
  try {
    const blob = await (await api('/api/picture/' + n)).blob();
    if (state.fullUrl) URL.revokeObjectURL(state.fullUrl);
    state.fullUrl = URL.createObjectURL(blob);
    state.fullFor = n;
    showDetail();
  } catch (e) {
    $('detail-error').textContent = 'loading the picture: ' + e.message;
  }
}

// --- settings ------------------------------------------------------------------

async function showSettings() {
  let data;
  try { data = await (await api('/api/settings')).json(); } catch (e) { $('settings-error').textContent = e.message; return; }
  $('settings-error').textContent = data.error || '';
  const body = $('settings-table').tBodies[0];
  body.replaceChildren();
  for (const s of data.settings) {
    const cell = el('td');
    if (s.writable) {
      const id = 'set-' + s.name;
      const input = el('input', {id, name: s.name, value: String(s.value), 'aria-describedby': id + '-about ' + id + '-error'});
      const form = el('form', {class: 'setting', 'data-setting': s.name}, input,
        el('button', {type: 'submit', text: 'Set', 'aria-label': 'Set ' + s.name}),
        el('span', {id: id + '-error', class: 'error', role: 'alert', text: s.error || ''}));
      form.addEventListener('submit', async (ev) => {
        ev.preventDefault();
        try {
          await post('/api/setting', {name: s.name, value: input.value});
        } catch (e) {
          form.querySelector('.error').textContent = e.message;
        }
      });
      cell.append(form);
    } else {
      cell.append(el('span', {text: String(s.value)}), el('span', {class: 'about', text: ' (read only)'}));
    }
    body.append(el('tr', {},
      el('th', {scope: 'row'}, el('label', {for: 'set-' + s.name, text: s.name}),
        el('div', {class: 'about', id: 'set-' + s.name + '-about', text: s.about})),
      cell, el('td', {text: s.writable ? s.allowed : '-'})));
  }
}

// --- upload --------------------------------------------------------------------

async function upload(files) {
  for (const file of files) {
    try {
      await api('/api/upload', {method: 'POST', body: file,
        headers: {'Content-Type': 'image/jpeg', 'X-Lumora-Name': encodeURIComponent(file.name)}});
      notice('uploading ' + file.name + '...', false);
    } catch (e) {
      notice('uploading ' + file.name + ': ' + e.message, true);
    }
  }
}

// --- events --------------------------------------------------------------------

function onEvent(ev) {
  switch (ev.type) {
    case 'hello': case 'resync': refresh(); break;
    case 'connection': showConnection(ev.connection); break;
    case 'picture': setPicture(ev.picture); showToCome(ev.toCome); break;
    case 'erased': erased(ev.picture); break;
    case 'job': setJob(ev); break;
    case 'progress': {
      const job = state.jobs.get(ev.job);
      if (job) { job.percent = ev.percent; job.picture = ev.picture; renderJobs(); }
      const p = state.pictures.get(ev.picture);
      if (p) renderTile(p);
      if (ev.picture === state.detail) $('detail-progress').value = ev.percent;
      break;
    }
    case 'settings': if ($('settings').open) showSettings(); break;
    case 'upload': notice(ev.error || ev.message, !!ev.error); break;
    case 'notice': notice(ev.error || ev.message, !!ev.error); break;
    default: break;
  }
  if (ev.type === 'picture' && ev.picture.picture === state.detail && ev.picture.full && state.fullFor !== state.detail)
    loadFull();
}

async function refresh() {
  try {
    const s = await (await api('/api/state')).json();
    showConnection(s.connection);
    const numbers = new Set(s.pictures.map((p) => p.picture));
    for (const k of [...state.pictures.keys()]) if (!numbers.has(k)) { state.pictures.delete(k); const t = tileOf(k); if (t) t.remove(); }
    for (const p of s.pictures) setPicture(p);
    updateSelection();
  } catch (e) {
    notice('reading the camera\'s state: ' + e.message, true);
  }
}

async function listen() {
  while (!state.closed) {
    try {
      const res = await api('/api/events');
      const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        buffer += value;
        let at;
        while ((at = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, at);
          buffer = buffer.slice(at + 2);
          const data = block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
          if (data) onEvent(JSON.parse(data));
        }
      }
    } catch (e) {
      if (!state.closed && /403/.test(e.message)) { notice(e.message, true); return; }
    }
    if (state.closed) return;
    await new Promise((r) => setTimeout(r, 1000));
  }
}

function setup() {
  $('select-all').addEventListener('click', () => { for (const k of state.pictures.keys()) state.selected.add(k); updateSelection(); });
  $('select-none').addEventListener('click', () => { state.selected.clear(); updateSelection(); });
  $('select-new').addEventListener('click', () => {
    state.selected.clear();
    for (const [k, p] of state.pictures) if (!p.file) state.selected.add(k);
    updateSelection();
  });
  for (const b of document.querySelectorAll('.for-selection'))
    b.addEventListener('click', () => act(b.dataset.action, [...state.selected].sort((x, y) => x - y)));
  $('take').addEventListener('click', async () => {
    try { await post('/api/take'); } catch (e) { notice('take a picture: ' + e.message, true); }
  });
  $('open-settings').addEventListener('click', () => { showSettings(); $('settings').showModal(); });
  $('close-camera').addEventListener('click', async () => {
    try { await post('/api/close'); } catch (e) { notice('closing the camera: ' + e.message, true); }
  });
  $('detail-load').addEventListener('click', loadFull);
  $('detail-cancel').addEventListener('click', () => { if (state.detailJob) cancel(state.detailJob); });
  $('detail').addEventListener('close', () => { state.detail = 0; });
  $('upload-input').addEventListener('change', (ev) => { upload([...ev.target.files]); ev.target.value = ''; });
  let depth = 0;
  document.addEventListener('dragenter', (ev) => { ev.preventDefault(); if (++depth === 1) $('drop-hint').hidden = false; });
  document.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; $('drop-hint').hidden = true; } });
  document.addEventListener('dragover', (ev) => ev.preventDefault());
  document.addEventListener('drop', (ev) => {
    ev.preventDefault();
    depth = 0;
    $('drop-hint').hidden = true;
    if (state.connection.state === 'open') upload([...ev.dataTransfer.files]);
  });
  document.addEventListener('keydown', (ev) => {
    if ((ev.ctrlKey || ev.metaKey) && ev.key === 'a' && document.activeElement && document.activeElement.closest('#grid')) {
      ev.preventDefault();
      for (const k of state.pictures.keys()) state.selected.add(k);
      updateSelection();
    }
  });
  if (!token) {
    showConnection({state: 'no-token', cameraClass: -1, picturesTaken: -1, picturesRemaining: -1});
    notice('This page was opened without its token: open the address lmr printed, with its #token=...', true);
    return;
  }
  showConnection({state: 'opening', cameraClass: -1, picturesTaken: -1, picturesRemaining: -1});
  listen();
}

setup();
