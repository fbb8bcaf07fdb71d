// The page's side of the browser build: one viewer session at a time on the
// figure embedded in the page (or dropped on it), the keyboard and mouse
// turned into the PC key codes the desktop window gives, the canvas the
// module draws into, and window.duoview for tests: the screen's palette
// indices at every wait, and timings.
"use strict";
(() => {
  const scriptStart = performance.now();
  const $ = (id) => document.getElementById(id);
  const canvas = $("screen");
  const context = canvas.getContext("2d");
  const stage = $("stage");
  const presets = JSON.parse($("presets").textContent);
  const params = new URLSearchParams(location.hash.slice(1));

  // atob itself skips the white space around the text.
  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  const figureElement = $("figure");
  // The module's WebAssembly, compressed in the page and compiled by the
  // script beside it once; instantiated anew for every session.
  const compiled = window.duoviewCompiled.then((module) => {
    api.timeline.compiled ??= performance.now();
    return module;
  });
  let figure = figureElement.textContent.trim()
    ? { name: figureElement.dataset.name || "figure.fig", bytes: fromBase64(figureElement.textContent) }
    : null;

  const api = (window.duoview = {
    state: "loading",      // loading, running, ended, waiting (no figure yet)
    record: Boolean(window.duoviewRecord) || params.has("record"),
    frames: [],            // with record: every wait's screen
    screen: null,          // the screen at the last wait: width, height, indices, palette (48 bytes)
    firstFrameAt: null,    // performance.now() at the first frame
    timeline: {},          // performance.now() at the page's steps to it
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
  const stereo = $("stereo"), colours = $("colours"), adapter = $("adapter"), pictures = $("pictures");
  for (const name of Object.keys(presets)) colours.add(new Option(name, name));
  if (params.has("stereo")) stereo.value = params.get("stereo");
  if (params.has("colours")) colours.value = params.get("colours");
  if (params.has("adapter")) adapter.value = params.get("adapter");
  if (params.has("pictures")) pictures.value = params.get("pictures");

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
      "half-side-by-side": "A 3D TV's side-by-side mode, or its glasses.",
      "half-over-under": "A 3D TV's top-and-bottom mode, or its glasses.",
      "row-interlaced": "A passive polarised monitor's glasses (full screen, the monitor's own size).",
      "column-interlaced": "A column-interlaced display's glasses (full screen).",
    };
    $("glasses").textContent = texts[stereo.value] || "";
  }

  // Keys the browser keeps for itself: its developer tools, reload, and
  // the tab and window keys.
  function browserKey(e) {
    if (e.metaKey || e.code === "F12" || e.code === "F5") return true;
    return e.ctrlKey && ["KeyR", "KeyL", "KeyT", "KeyW", "KeyN", "Tab", "PageUp", "PageDown"].includes(e.code);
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
    // A key event ({code, key, modifiers}: the module makes the PC codes) or a
    // code the mouse gave; null when there is none.
    take() {
      if (!this.queue.length) return null;
      this.keyTakenAt = performance.now();
      this.presentedAt = null;
      return this.queue.shift();
    }
    fullScreen() { fullScreen(); }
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
        compiled.then((module) => WebAssembly.instantiate(module, imports).then((instance) => {
          api.timeline.instantiated ??= performance.now();
          receive(instance, module);
        }))
          .catch((e) => mine.ended(-1, `the viewer cannot start: ${e}`));
        return {};
      },
      arguments: [name],
      print: output,
      printErr: output,
      // The viewer reports its own end; the one exit() it makes is a break
      // (Ctrl-C) at a prompt, with 255. (The module also calls this when
      // main first waits, with 0.)
      quit: (status, thrown) => {
        if (status === 255) mine.ended(status, "");
        throw thrown;
      },
      preRun: [(m) => {
        api.timeline.running ??= performance.now();
        m.FS.writeFile(name, figure.bytes);
        m.ENV.DUOVIEWSTEREO = stereo.value;
        m.ENV.DUOVIEWADAPTER = adapter.value;
        m.ENV.DUOVIEWSTEREOCOLORS = pictures.value;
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
    if (!ours(e) || e.isComposing || browserKey(e)) return;
    if (api.state === "ended") {
      if (e.code === "Enter" || e.code === "NumpadEnter") { e.preventDefault(); start(); }
      return;
    }
    if (!session) return;
    e.preventDefault();
    session.push([{ code: e.code, key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey,
                    altGraph: e.getModifierState("AltGraph") }]);
  });

  const mouseGivesKeys = () => session && session.pointerKeys && !session.lineMode && api.state === "running";
  let drag = null;
  canvas.addEventListener("pointerdown", (e) => {
    stage.focus();
    if (api.state === "ended") { start(); return; }
    drag = { x: 0, y: 0, button: e.button, lastX: e.clientX, lastY: e.clientY };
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
  // The motion from the pointer's positions: a busy browser coalesces moves.
  canvas.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.lastX, dy = e.clientY - drag.lastY;
    drag.lastX = e.clientX;
    drag.lastY = e.clientY;
    if (!mouseGivesKeys()) { drag.x = drag.y = 0; return; }
    const c = (ch) => ch.charCodeAt(0);
    if (drag.button === 0) {
      session.push([...dragKeys("x", dx, c("6"), c("4")), ...dragKeys("y", dy, c("2"), c("8"))]);
    } else if (drag.button === 2) {
      session.push(dragKeys("x", dx, c("3"), c("9")));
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
  for (const menu of [stereo, colours, adapter, pictures]) menu.addEventListener("change", () => start());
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

  api.timeline.script = scriptStart;
  api.timeline.listening = performance.now();
  start();
  api.timeline.sessionStarted = performance.now();
})();
