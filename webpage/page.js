// The page's side of the browser build: one viewer session at a time on the
// figure embedded in the page (or dropped on it), the keyboard and mouse
// turned into the PC key codes the desktop window gives, the canvas the
// module draws into, and window.duoview for tests: the screen's palette
// indices at every wait, and timings.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $("screen");
  const context = canvas.getContext("2d");
  const stage = $("stage");
  const presets = JSON.parse($("presets").textContent);
  const params = new URLSearchParams(location.hash.slice(1));

  const fromBase64 = (text) => Uint8Array.from(atob(text.replace(/\s+/g, "")), (c) => c.charCodeAt(0));
  const figureElement = $("figure");
  // The module's WebAssembly, compressed in the page; compiled once, and
  // instantiated anew for every session.
  const compiled = new Response(new Blob([fromBase64($("wasm").textContent)]).stream()
    .pipeThrough(new DecompressionStream("gzip"))).arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
  let figure = figureElement.textContent.trim()
    ? { name: figureElement.dataset.name || "figure.fig", bytes: fromBase64(figureElement.textContent) }
    : null;

  const api = (window.duoview = {
    state: "loading",      // loading, running, ended, waiting (no figure yet)
    record: Boolean(window.duoviewRecord) || params.has("record"),
    frames: [],            // with record: every wait's screen
    screen: null,          // the screen at the last wait: width, height, indices, palette (48 bytes)
    firstFrameAt: null,    // performance.now() at the first frame
    keyToFrame: [],        // milliseconds from a key taken to the next wait, per key
    keyToDrawn: [],        // ... to the frame drawn on the screen, before it is presented
    sessions: 0,
    exitCode: null,
    output: "",            // the viewer's standard output and error of this session
    // Frames as text for a harness: the pixel values one hex digit each.
    takeFrames() {
      const hex = new TextEncoder().encode("0123456789abcdef");
      const decoder = new TextDecoder();
      const taken = this.frames.splice(0).map((f) => ({
        width: f.width, height: f.height, palette: Array.from(f.palette),
        pixels: decoder.decode(f.indices.map((v) => hex[v & 15])),
      }));
      return taken;
    },
    restart: () => start(),
  });

  // --- Settings (menus, or the page address's #stereo=..&colours=..&adapter=..) ---
  const stereo = $("stereo"), colours = $("colours"), adapter = $("adapter");
  for (const name of Object.keys(presets)) colours.add(new Option(name, name));
  if (params.has("stereo")) stereo.value = params.get("stereo");
  if (params.has("colours")) colours.value = params.get("colours");
  if (params.has("adapter")) adapter.value = params.get("adapter");

  // The EGA has no colour registers: a colour file changes nothing there.
  function colourMenuState() {
    colours.disabled = adapter.value === "ega";
    colours.title = colours.disabled ? "The EGA has no colour registers: its colours are fixed" : "";
  }

  function describeGlasses() {
    const pairs = { "": "red-blue" };
    const pair = (!colours.disabled && pairs[colours.value]) || (colours.disabled ? "red-blue" : colours.value);
    const texts = {
      "anaglyph": `Glasses: ${pair.replace("-", " (left eye) and ")} (right eye).`,
      "side-by-side": "No glasses: parallel viewing, left picture for the left eye.",
      "cross-eyed": "No glasses: cross your eyes, the right picture is on the left.",
      "over-under": "No glasses: a mirror viewer, left picture above.",
      "left": "The left eye's picture alone.",
      "right": "The right eye's picture alone.",
      "wiggle": "No glasses: the two pictures in turn.",
    };
    $("glasses").textContent = texts[stereo.value] || "";
  }

  // --- Keys as the desktop window gives them (the 84-key PC keyboard) ---
  const cursorScan = { Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80,
                       PageDown: 81, Insert: 82, Delete: 83 };
  const keypadScan = { Numpad7: 71, Numpad8: 72, Numpad9: 73, Numpad4: 75, Numpad5: 76, Numpad6: 77, Numpad1: 79,
                       Numpad2: 80, Numpad3: 81, Numpad0: 82, NumpadDecimal: 83 };
  const ctrlCursor = { 75: 115, 77: 116, 79: 117, 81: 118, 71: 119, 73: 132 };
  const letterScan = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45,
                      21, 44];
  const ctrlPunctuation = { BracketLeft: 27, Backslash: 28, BracketRight: 29, Digit6: 30, Minus: 31 };
  const ctrlPunctuationKeys = { "[": 27, "\\": 28, "]": 29, "6": 30, "-": 31 };

  // The codes of one key press; null when the key is not ours (the
  // browser keeps it), [] when it is ours and gives no code.
  function pcCodes(e, lineMode) {
    const ctrl = e.ctrlKey && !e.getModifierState("AltGraph");
    const alt = e.altKey && !ctrl;
    const text = e.key.length === 1 ? e.key.charCodeAt(0) : -1;
    const typed = text >= 32 && text < 127 ? [text] : [];
    const keypad = keypadScan[e.code];
    if (keypad && lineMode && !ctrl && !alt) return typed;  // NumLock digits type their text
    const scan = keypad || cursorScan[e.code];
    if (scan) {
      if (alt) return [];
      if (ctrl) return ctrlCursor[scan] ? [0, ctrlCursor[scan]] : [];
      return [0, scan];
    }
    const f = /^F(\d+)$/.exec(e.code);
    if (f) {
      const n = Number(f[1]);
      if (n <= 10) return [0, (alt ? 104 : ctrl ? 94 : e.shiftKey ? 84 : 59) + n - 1];
      if (n === 11) { fullScreen(); return []; }
      return null;
    }
    switch (e.code) {
      case "Enter": case "NumpadEnter":
        if (alt) { fullScreen(); return []; }
        return [ctrl ? 10 : 13];
      case "Escape": return alt ? [] : [27];
      case "Backspace": return alt ? [] : [ctrl ? 127 : 8];
      case "Tab": return ctrl || alt ? [] : e.shiftKey ? [0, 15] : [9];
      default: break;
    }
    if (ctrl) {
      if (/^[a-zA-Z]$/.test(e.key)) return [(e.key.toLowerCase().charCodeAt(0)) - 96];
      if (/^Key[A-Z]$/.test(e.code)) return [e.code.charCodeAt(3) - 64];
      if (e.key in ctrlPunctuationKeys) return [ctrlPunctuationKeys[e.key]];
      if (e.code in ctrlPunctuation) return [ctrlPunctuation[e.code]];
      if (e.code === "Space") return [32];
      if (e.code === "Digit2") return [0, 3];
      return [];
    }
    if (alt) {
      if (/^Key[A-Z]$/.test(e.code)) return [0, letterScan[e.code.charCodeAt(3) - 65]];
      const digit = /^Digit(\d)$/.exec(e.code);
      if (digit) return [0, 120 + (Number(digit[1]) + 9) % 10];
      if (e.code === "Minus") return [0, 130];
      if (e.code === "Equal") return [0, 131];
      return [];
    }
    return typed.length ? typed : null;
  }

  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen?.().catch(() => {});
  }

  // --- One session of the viewer ---
  let session = null;

  class Session {
    constructor() {
      this.queue = [];
      this.closed = false;
      this.lineMode = false;
      this.pointerKeys = true;
      this.across = 1;
      this.down = 1;
      this.resized = true;
      this.dragStep = 10;
      this.keyTakenAt = null;
      this.presentedAt = null;
      this.wake = null;
    }
    current() { return session === this; }
    // Called by the module.
    opened(across, down) { this.across = across; this.down = down; layOut(); }
    presenting() { if (this.presentedAt === null) this.presentedAt = performance.now(); }
    canvasSize() { return [canvas.width, canvas.height]; }
    takeResized() { const r = this.resized; this.resized = false; return r; }
    show(rgba, width, height) {
      if (!this.current()) return;
      if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    }
    setDragStep(canvasPixels) { this.dragStep = Math.max(1, canvasPixels / (window.devicePixelRatio || 1)); }
    takeCode() {
      if (!this.queue.length) return -1;
      this.keyTakenAt = performance.now();
      this.presentedAt = null;
      return this.queue.shift();
    }
    isClosed() { return this.closed; }
    setModes(lineMode, pointerKeys) { this.lineMode = lineMode; this.pointerKeys = pointerKeys; }
    setTitle(title) { if (this.current()) { document.title = title; $("title").textContent = title; } }
    waitInput(milliseconds) {
      return new Promise((resolve) => {
        if (this.queue.length || this.closed) { resolve(); return; }
        const timer = milliseconds >= 0 ? setTimeout(() => { this.wake = null; resolve(); }, milliseconds) : null;
        this.wake = () => { clearTimeout(timer); this.wake = null; resolve(); };
      });
    }
    push(codes) { this.queue.push(...codes); this.wake?.(); }
    close() { this.closed = true; this.wake?.(); }
    frame(indices, width, height, palette) {
      if (!this.current()) return;
      const now = performance.now();
      if (api.firstFrameAt === null) api.firstFrameAt = now;
      if (this.keyTakenAt !== null) {
        api.keyToFrame.push(now - this.keyTakenAt);
        api.keyToDrawn.push((this.presentedAt ?? now) - this.keyTakenAt);
        this.keyTakenAt = null;
      }
      this.presentedAt = null;
      api.screen = { width, height, indices: indices.slice(), palette: palette.slice() };
      if (api.record) api.frames.push(api.screen);
      api.state = "running";
    }
    ended(code, message) {
      if (!this.current()) return;
      api.exitCode = code;
      api.state = "ended";
      if (message) api.output += message + "\n";
      $("message").textContent = (message ? message + ". " : "") + "Session ended: Enter or a click starts again.";
    }
  }

  // The canvas at the largest whole multiple of the screen that fits the
  // page, in device pixels; smaller than once, filled.
  function layOut() {
    const ratio = window.devicePixelRatio || 1;
    const across = session ? session.across : 1, down = session ? session.down : 1;
    const pictureWidth = 640 * across, pictureHeight = 480 * down;  // each picture shown 4:3
    const room = stage.parentElement.clientWidth - 24;
    const roomHeight = Math.max(240, window.innerHeight - 200);
    const fit = Math.min(room / pictureWidth, roomHeight / pictureHeight) * ratio;
    const scale = fit >= 1 ? Math.floor(fit) : fit;
    const width = Math.max(1, Math.round(pictureWidth * scale)), tall = Math.max(1, Math.round(pictureHeight * scale));
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${tall / ratio}px`;
    if (canvas.width !== width || canvas.height !== tall) {
      canvas.width = width; canvas.height = tall;
      if (session) { session.resized = true; session.wake?.(); }
    }
  }

  function start() {
    if (session) session.close();
    api.frames.length = 0;
    api.output = "";
    api.exitCode = null;
    $("message").textContent = "";
    colourMenuState();
    describeGlasses();
    if (!figure) { api.state = "waiting"; $("drop-help").hidden = false; return; }
    api.state = "loading";
    api.sessions += 1;
    const mine = (session = new Session());
    layOut();
    const output = (text) => { if (mine.current()) api.output += text + "\n"; };
    const name = figure.name.replace(/[^A-Za-z0-9._-]/g, "_").replace(/^[.]/, "_");
    createDuoview({
      page: mine,
      instantiateWasm(imports, receive) {
        compiled.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
          .catch((e) => mine.ended(-1, `the viewer cannot start: ${e}`));
        return {};
      },
      arguments: [name],
      print: output,
      printErr: output,
      preRun: [(m) => {
        m.FS.writeFile(name, figure.bytes);
        m.ENV.DUOVIEWSTEREO = stereo.value;
        m.ENV.DUOVIEWADAPTER = adapter.value;
        if (!colours.disabled && colours.value && presets[colours.value] !== undefined) {
          m.FS.writeFile("/preset.colors", presets[colours.value]);
          m.ENV.DUOVIEWCOLORS = "/preset.colors";
        }
      }],
    });
    stage.focus();
  }

  // --- Input ---
  function ours(e) { return !(e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement ||
                              e.target instanceof HTMLButtonElement); }
  window.addEventListener("keydown", (e) => {
    if (!ours(e) || e.isComposing) return;
    if (api.state === "ended") {
      if (e.code === "Enter" || e.code === "NumpadEnter") { e.preventDefault(); start(); }
      return;
    }
    if (!session) return;
    const codes = pcCodes(e, session.lineMode);
    if (codes === null) return;
    e.preventDefault();
    if (codes.length) session.push(codes);
  });

  const mouseGivesKeys = () => session && session.pointerKeys && !session.lineMode && api.state === "running";
  let drag = null;
  canvas.addEventListener("pointerdown", (e) => {
    stage.focus();
    if (api.state === "ended") { start(); return; }
    drag = { x: 0, y: 0, button: e.button };
    canvas.setPointerCapture(e.pointerId);
    e.preventDefault();
  });
  canvas.addEventListener("pointerup", () => { drag = null; });
  canvas.addEventListener("pointercancel", () => { drag = null; });
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  // Drag motion as keys, one for each 10 screen pixels moved.
  function dragKeys(axis, motion, positive, negative) {
    drag[axis] += motion;
    const step = session.dragStep, keys = [];
    while (drag[axis] >= step) { keys.push(positive); drag[axis] -= step; }
    while (drag[axis] <= -step) { keys.push(negative); drag[axis] += step; }
    return keys;
  }
  canvas.addEventListener("pointermove", (e) => {
    if (!drag) return;
    if (!mouseGivesKeys()) { drag.x = drag.y = 0; return; }
    const c = (ch) => ch.charCodeAt(0);
    if (drag.button === 0) {
      session.push([...dragKeys("x", e.movementX, c("6"), c("4")), ...dragKeys("y", e.movementY, c("2"), c("8"))]);
    } else if (drag.button === 2) {
      session.push(dragKeys("x", e.movementX, c("3"), c("9")));
    }
  });
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    if (!mouseGivesKeys() || e.deltaY === 0) return;
    const per = e.deltaMode === 0 ? 100 : e.deltaMode === 1 ? 3 : 1;
    const notches = Math.max(1, Math.round(Math.abs(e.deltaY) / per));
    session.push(new Array(notches).fill((e.deltaY < 0 ? "*" : "/").charCodeAt(0)));
  }, { passive: false });
  canvas.addEventListener("dblclick", (e) => {
    if (e.button === 0 && mouseGivesKeys()) session.push(["7".charCodeAt(0)]);
  });

  // --- Settings, a figure dropped or chosen ---
  for (const menu of [stereo, colours, adapter]) menu.addEventListener("change", () => start());
  $("restart").addEventListener("click", () => start());
  function openFile(file) {
    if (!file) return;
    file.arrayBuffer().then((buffer) => {
      figure = { name: file.name, bytes: new Uint8Array(buffer) };
      start();
    });
  }
  if (!figure) $("opener").hidden = false;
  $("open").addEventListener("change", (e) => openFile(e.target.files[0]));
  stage.addEventListener("dragover", (e) => { e.preventDefault(); stage.classList.add("drop"); });
  stage.addEventListener("dragleave", () => stage.classList.remove("drop"));
  stage.addEventListener("drop", (e) => {
    e.preventDefault();
    stage.classList.remove("drop");
    openFile(e.dataTransfer.files[0]);
  });
  window.addEventListener("resize", () => layOut());

  start();
})();
