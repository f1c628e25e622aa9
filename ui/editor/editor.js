// Capture editor: annotations are kept as records and the picture is always
// redrawn from the screenshot plus those records, so undo/redo only move
// records between two lists and the export repeats the drawing at full size.
'use strict';

(() => {
  const COLORS = [
    { value: '#f43f5e', name: 'Rojo' },
    { value: '#f472b6', name: 'Rosa' },
    { value: '#facc15', name: 'Amarillo' },
    { value: '#22c55e', name: 'Verde' },
    { value: '#3b82f6', name: 'Azul' },
    { value: '#ffffff', name: 'Blanco' },
    { value: '#111111', name: 'Negro' },
  ];
  const STROKE_WIDTHS = [3, 6, 10];
  const TEXT_SIZES = [22, 32, 46];
  const NUMBER_RADII = [14, 18, 24];
  const HIGHLIGHT_ALPHA = 0.35;
  const HIGHLIGHT_FACTOR = 4;
  const BLUR_BLOCK_PX = 12;
  const MIN_SHAPE_PX = 3;
  const SNAP_ANGLE = Math.PI / 4;
  const STATUS_MS = 1800;
  const TOOL_KEYS = {
    a: 'arrow', l: 'line', r: 'rect', e: 'ellipse', p: 'pen',
    h: 'highlighter', t: 'text', n: 'number', b: 'blur',
  };
  const FONT_FAMILY = 'Inter, system-ui, sans-serif';
  const BAR_HEIGHT = 52;

  const state = {
    tool: 'arrow',
    color: COLORS[0].value,
    widthIndex: 1,
    shapes: [],
    undone: [],
    draft: null,
  };
  // Where the open text box will land: { x, y, color, widthIndex } or null.
  let textAt = null;
  let statusTimer = null;

  const $ = (id) => document.getElementById(id);
  const bar = document.querySelector('.bar');
  const barScroll = document.querySelector('.bar-scroll');
  const canvas = $('canvas');
  const ctx = canvas.getContext('2d');
  const box = $('text-input');
  const statusEl = $('status');
  const undoBtn = $('undo');
  const redoBtn = $('redo');
  const tip = $('tip');
  const picture = new Image();

  const pictureReady = () => picture.complete && picture.naturalWidth > 0;
  const bridge = () => window.captureEditor;

  // ---- Drawing --------------------------------------------------------

  function drawArrow(g, s) {
    const w = g.lineWidth;
    const a = Math.atan2(s.y2 - s.y1, s.x2 - s.x1);
    const head = Math.max(12, w * 3.6);
    const back = head * 0.8;
    g.beginPath();
    g.moveTo(s.x1, s.y1);
    g.lineTo(s.x2 - back * Math.cos(a), s.y2 - back * Math.sin(a));
    g.stroke();
    g.beginPath();
    g.moveTo(s.x2, s.y2);
    g.lineTo(s.x2 - head * Math.cos(a - 0.45), s.y2 - head * Math.sin(a - 0.45));
    g.lineTo(s.x2 - head * Math.cos(a + 0.45), s.y2 - head * Math.sin(a + 0.45));
    g.closePath();
    g.fill();
  }

  function drawPolyline(g, points) {
    g.beginPath();
    points.forEach(([x, y], i) => (i === 0 ? g.moveTo(x, y) : g.lineTo(x, y)));
    g.stroke();
  }

  function drawText(g, s) {
    const size = TEXT_SIZES[s.widthIndex];
    g.font = `700 ${size}px ${FONT_FAMILY}`;
    g.textBaseline = 'top';
    g.lineWidth = Math.max(3, size / 7);
    g.strokeStyle = s.color.toLowerCase() === '#111111' ? 'rgba(255,255,255,.85)' : 'rgba(0,0,0,.55)';
    s.text.split('\n').forEach((line, i) => {
      const y = s.y + i * size * 1.2;
      g.strokeText(line, s.x, y);
      g.fillText(line, s.x, y);
    });
  }

  function drawNumber(g, s) {
    const r = NUMBER_RADII[s.widthIndex];
    g.beginPath();
    g.arc(s.x, s.y, r, 0, Math.PI * 2);
    g.fill();
    g.lineWidth = Math.max(2, r / 6);
    g.strokeStyle = '#ffffff';
    g.stroke();
    const c = s.color.toLowerCase();
    g.fillStyle = c === '#ffffff' || c === '#facc15' ? '#111111' : '#ffffff';
    g.font = `800 ${Math.round(r * 1.15)}px ${FONT_FAMILY}`;
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillText(String(s.number), s.x, s.y + r * 0.06);
  }

  // Pixelated cover: the screenshot alone (never the annotations) shrunk to
  // one pixel per block and blown up again without smoothing.
  function drawBlur(g, s) {
    const x = Math.round(Math.min(s.x1, s.x2));
    const y = Math.round(Math.min(s.y1, s.y2));
    const w = Math.round(Math.abs(s.x2 - s.x1));
    const h = Math.round(Math.abs(s.y2 - s.y1));
    if (w < 1 || h < 1 || !pictureReady()) return;
    const scratch = document.createElement('canvas');
    scratch.width = Math.max(1, Math.ceil(w / BLUR_BLOCK_PX));
    scratch.height = Math.max(1, Math.ceil(h / BLUR_BLOCK_PX));
    scratch.getContext('2d').drawImage(picture, x, y, w, h, 0, 0, scratch.width, scratch.height);
    g.imageSmoothingEnabled = false;
    g.drawImage(scratch, x, y, w, h);
  }

  function drawShape(g, s) {
    g.save();
    g.strokeStyle = s.color;
    g.fillStyle = s.color;
    g.lineWidth = STROKE_WIDTHS[s.widthIndex] * (s.tool === 'highlighter' ? HIGHLIGHT_FACTOR : 1);
    g.lineCap = 'round';
    g.lineJoin = 'round';
    switch (s.tool) {
      case 'arrow':
        drawArrow(g, s);
        break;
      case 'line':
        g.beginPath();
        g.moveTo(s.x1, s.y1);
        g.lineTo(s.x2, s.y2);
        g.stroke();
        break;
      case 'rect':
        g.beginPath();
        g.roundRect(Math.min(s.x1, s.x2), Math.min(s.y1, s.y2), Math.abs(s.x2 - s.x1), Math.abs(s.y2 - s.y1), 4);
        g.stroke();
        break;
      case 'ellipse':
        g.beginPath();
        g.ellipse((s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, Math.abs(s.x2 - s.x1) / 2, Math.abs(s.y2 - s.y1) / 2, 0, 0, Math.PI * 2);
        g.stroke();
        break;
      case 'pen':
        drawPolyline(g, s.points);
        break;
      case 'highlighter':
        g.globalAlpha = HIGHLIGHT_ALPHA;
        g.lineCap = 'butt';
        g.globalCompositeOperation = 'multiply';
        drawPolyline(g, s.points);
        break;
      case 'text':
        drawText(g, s);
        break;
      case 'number':
        drawNumber(g, s);
        break;
      case 'blur':
        drawBlur(g, s);
        break;
      default:
        break;
    }
    g.restore();
  }

  function paint(g, withDraft) {
    g.clearRect(0, 0, g.canvas.width, g.canvas.height);
    if (pictureReady()) g.drawImage(picture, 0, 0);
    for (const s of state.shapes) drawShape(g, s);
    if (withDraft && state.draft) drawShape(g, state.draft);
  }

  function render() {
    paint(ctx, true);
  }

  // ---- Records, undo and redo ------------------------------------------

  function syncHistory() {
    undoBtn.disabled = state.shapes.length === 0;
    redoBtn.disabled = state.undone.length === 0;
  }

  function commit(record) {
    state.shapes.push(record);
    state.undone = [];
    render();
    syncHistory();
  }

  function undo() {
    if (state.shapes.length) state.undone.push(state.shapes.pop());
    render();
    syncToolbar();
  }

  function redo() {
    if (state.undone.length) state.shapes.push(state.undone.pop());
    render();
    syncToolbar();
  }

  // ---- Toolbar ---------------------------------------------------------

  const toolButtons = [...document.querySelectorAll('[data-tool]')];
  const widthButtons = [...document.querySelectorAll('[data-width]')];
  const colorButtons = COLORS.map(({ value, name }) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'color';
    b.dataset.color = value;
    b.dataset.tip = name;
    b.setAttribute('aria-label', name);
    b.setAttribute('role', 'radio');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = value;
    b.append(swatch);
    return b;
  });
  $('colors').append(...colorButtons);

  function syncToolbar() {
    for (const b of toolButtons) b.setAttribute('aria-pressed', String(b.dataset.tool === state.tool));
    for (const b of colorButtons) {
      b.setAttribute('role', 'radio');
      b.setAttribute('aria-checked', String(b.dataset.color === state.color));
    }
    for (const b of widthButtons) {
      b.setAttribute('role', 'radio');
      b.setAttribute('aria-checked', String(Number(b.dataset.width) === state.widthIndex));
    }
    syncHistory();
    canvas.classList.toggle('is-text', state.tool === 'text');
  }

  bar.addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest('button') : null;
    if (!b) return;
    if (b.dataset.tool) state.tool = b.dataset.tool;
    if (b.dataset.color) state.color = b.dataset.color;
    if (b.dataset.width !== undefined) state.widthIndex = Number(b.dataset.width);
    syncToolbar();
  });
  undoBtn.addEventListener('click', undo);
  redoBtn.addEventListener('click', redo);
  $('save').addEventListener('click', () => save());
  $('copy').addEventListener('click', () => copy(false));
  $('close').addEventListener('click', () => closeWindow());

  // Tooltips live outside the scrolling part of the bar so nothing clips them.
  let tipOwner = null;
  function hideTip() {
    tipOwner = null;
    tip.hidden = true;
  }
  function showTip(el) {
    tipOwner = el;
    tip.textContent = el.dataset.tip;
    tip.hidden = false;
    const r = el.getBoundingClientRect();
    const tw = tip.offsetWidth;
    let left = el.classList.contains('tip-end') ? r.right - tw : r.left + (r.width - tw) / 2;
    left = Math.max(4, Math.min(left, window.innerWidth - tw - 4));
    tip.style.left = `${left}px`;
    tip.style.top = `${r.bottom + 8}px`;
  }
  document.addEventListener('pointerover', (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
    if (!el) hideTip();
    else if (el !== tipOwner) showTip(el);
  });
  document.addEventListener('pointerout', (e) => {
    if (!e.relatedTarget) hideTip();
  });
  document.addEventListener('pointerdown', hideTip, true);
  barScroll.addEventListener('scroll', hideTip);

  // ---- Pointer input on the canvas -------------------------------------

  function toImage(e) {
    const r = canvas.getBoundingClientRect();
    return {
      x: ((e.clientX - r.left) / r.width) * canvas.width,
      y: ((e.clientY - r.top) / r.height) * canvas.height,
    };
  }

  function constrain(d) {
    const dx = d.x2 - d.x1;
    const dy = d.y2 - d.y1;
    if (d.tool === 'arrow' || d.tool === 'line') {
      const len = Math.hypot(dx, dy);
      const a = Math.round(Math.atan2(dy, dx) / SNAP_ANGLE) * SNAP_ANGLE;
      d.x2 = d.x1 + len * Math.cos(a);
      d.y2 = d.y1 + len * Math.sin(a);
    } else if (d.tool === 'rect' || d.tool === 'ellipse' || d.tool === 'blur') {
      const side = Math.max(Math.abs(dx), Math.abs(dy));
      d.x2 = d.x1 + side * (dx < 0 ? -1 : 1);
      d.y2 = d.y1 + side * (dy < 0 ? -1 : 1);
    }
  }

  const isStroke = (tool) => tool === 'pen' || tool === 'highlighter';
  const countNumbers = () => state.shapes.filter((s) => s.tool === 'number').length;

  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    if (!box.hidden) {
      commitText();
      return;
    }
    const { x, y } = toImage(e);
    const base = { tool: state.tool, color: state.color, widthIndex: state.widthIndex };
    if (state.tool === 'text') {
      openText(e, x, y);
      return;
    }
    if (state.tool === 'number') {
      commit({ ...base, x, y, number: countNumbers() + 1 });
      return;
    }
    canvas.setPointerCapture(e.pointerId);
    state.draft = isStroke(state.tool)
      ? { ...base, points: [[x, y]] }
      : { ...base, x1: x, y1: y, x2: x, y2: y };
    render();
  });

  canvas.addEventListener('pointermove', (e) => {
    const d = state.draft;
    if (!d) return;
    const { x, y } = toImage(e);
    if (isStroke(d.tool)) {
      d.points.push([x, y]);
    } else {
      d.x2 = x;
      d.y2 = y;
      if (e.shiftKey) constrain(d);
    }
    render();
  });

  canvas.addEventListener('pointerup', () => {
    const d = state.draft;
    if (!d) return;
    state.draft = null;
    const tooSmall = isStroke(d.tool)
      ? d.points.length < 2
      : Math.hypot(d.x2 - d.x1, d.y2 - d.y1) < MIN_SHAPE_PX;
    if (tooSmall) render();
    else commit(d);
  });

  // ---- Text box --------------------------------------------------------

  function openText(e, x, y) {
    const scale = canvas.getBoundingClientRect().width / canvas.width;
    const fontSize = TEXT_SIZES[state.widthIndex] * scale;
    textAt = { x, y, color: state.color, widthIndex: state.widthIndex };
    box.style.left = `${e.clientX}px`;
    box.style.top = `${e.clientY - BAR_HEIGHT}px`;
    box.style.fontSize = `${fontSize}px`;
    box.style.color = state.color;
    box.style.width = `${fontSize * 2}px`;
    box.style.height = `${fontSize * 1.3}px`;
    box.value = '';
    box.hidden = false;
    requestAnimationFrame(() => box.focus());
  }

  function fitText() {
    const fontSize = parseFloat(box.style.fontSize) || TEXT_SIZES[1];
    const lines = box.value.split('\n');
    const longest = Math.max(...lines.map((l) => l.length));
    box.style.width = `${Math.max(2, longest * 0.62 + 1) * fontSize}px`;
    box.style.height = `${lines.length * fontSize * 1.25 + 4}px`;
  }

  function commitText() {
    const text = box.value.trimEnd();
    box.hidden = true;
    if (text && textAt) {
      commit({ tool: 'text', x: textAt.x, y: textAt.y, color: textAt.color, widthIndex: textAt.widthIndex, text });
    }
    textAt = null;
  }

  function cancelText() {
    textAt = null;
    box.value = '';
    box.hidden = true;
  }

  box.addEventListener('input', fitText);
  box.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      commitText();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      cancelText();
    }
  });
  box.addEventListener('blur', () => {
    if (!box.hidden) commitText();
  });

  // ---- Output ----------------------------------------------------------

  function exportPng() {
    if (!box.hidden) commitText();
    const out = document.createElement('canvas');
    out.width = canvas.width;
    out.height = canvas.height;
    paint(out.getContext('2d'), false);
    return out.toDataURL('image/png');
  }

  function say(text) {
    statusEl.textContent = text;
    clearTimeout(statusTimer);
    statusTimer = setTimeout(() => {
      statusEl.textContent = '';
    }, STATUS_MS);
  }

  function closeWindow() {
    try {
      bridge().close();
    } catch {
      // Without a bridge there is nothing to close.
    }
  }

  function copy(closeAfter = false) {
    const url = exportPng();
    Promise.resolve()
      .then(() => bridge().copy(url))
      .then((res) => {
        if (res && res.ok === true) {
          say('Copiada al portapapeles');
          if (closeAfter) closeWindow();
        } else {
          say('No se pudo copiar');
        }
      }, () => {});
  }

  function save() {
    const url = exportPng();
    Promise.resolve()
      .then(() => bridge().save(url))
      .then((res) => {
        if (res && res.ok === true) say(`Guardada en ${res.path ?? ''}`);
      }, () => {});
  }

  // ---- Keyboard --------------------------------------------------------

  document.addEventListener('keydown', (e) => {
    if (e.target === box) return;
    const key = String(e.key || '').toLowerCase();
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && key === 'z') {
      e.preventDefault();
      if (e.shiftKey) redo();
      else undo();
    } else if (ctrl && key === 'y') {
      e.preventDefault();
      redo();
    } else if (ctrl && key === 'c') {
      e.preventDefault();
      copy(false);
    } else if (ctrl && key === 's') {
      e.preventDefault();
      save();
    } else if (key === 'enter') {
      copy(true);
    } else if (key === 'escape') {
      closeWindow();
    } else if (!ctrl && Object.hasOwn(TOOL_KEYS, key)) {
      state.tool = TOOL_KEYS[key];
      syncToolbar();
    }
  });

  // ---- Start -----------------------------------------------------------

  Promise.resolve()
    .then(() => bridge().image())
    .then((url) => {
      picture.onload = () => {
        canvas.width = picture.naturalWidth;
        canvas.height = picture.naturalHeight;
        render();
        syncToolbar();
      };
      picture.src = typeof url === 'string' ? url : '';
    }, () => {});
})();
