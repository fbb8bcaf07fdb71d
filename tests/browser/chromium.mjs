// Debian's Chromium, headless, driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: no port, nothing to download). One page per
// browser; the profile is fresh and removed at the end.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const chromiumPath = process.env.DUOVIEW_CHROMIUM || "/usr/bin/chromium";

export async function openBrowser({ width = 1400, height = 1100 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "duoview-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--remote-debugging-pipe",
    `--window-size=${width},${height}`, "--hide-scrollbars", "--force-device-scale-factor=1",
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  args.push("about:blank");
  const child = spawn(chromiumPath, args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { if (stderr.length < 20000) stderr += d; });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  let buffer = "";
  fromBrowser.on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    let end;
    while ((end = buffer.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} ${message.error.data || ""}`));
        else resolve(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  exited.then(() => { for (const { reject } of pending.values()) reject(new Error(`chromium ended: ${stderr}`)); });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
  });
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const page = {
    send: (method, params) => send(method, params, sessionId),
    on: (listener) => listeners.push(listener),
    async evaluate(expression) {
      const result = await page.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
      if (result.exceptionDetails) throw new Error(`${expression}: ${JSON.stringify(result.exceptionDetails)}`);
      return result.result.value;
    },
    async waitFor(expression, timeoutMs = 20000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const value = await page.evaluate(expression);
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await new Promise((r) => setTimeout(r, 10));
      }
    },
    async navigate(url, beforeLoad) {
      await page.send("Page.enable");
      if (beforeLoad) await page.send("Page.addScriptToEvaluateOnNewDocument", { source: beforeLoad });
      const loaded = new Promise((resolve) => listeners.push((m) => {
        if (m.method === "Page.loadEventFired" && m.sessionId === sessionId) resolve();
      }));
      await page.send("Page.navigate", { url });
      await loaded;
    },
  };
  const close = async () => {
    try { await send("Browser.close"); } catch { /* already gone */ }
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
    rmSync(profile, { recursive: true, force: true });
  };
  return { page, close };
}

// The DOM key events of one key as a keyboard gives it: a character (its
// key and a code for it), or a key named by its DOM code.
const namedKeys = {
  Enter: ["Enter", 13], Escape: ["Escape", 27], Backspace: ["Backspace", 8], Tab: ["Tab", 9],
  ArrowUp: ["ArrowUp", 38], ArrowDown: ["ArrowDown", 40], ArrowLeft: ["ArrowLeft", 37], ArrowRight: ["ArrowRight", 39],
  Home: ["Home", 36], End: ["End", 35], PageUp: ["PageUp", 33], PageDown: ["PageDown", 34],
  Insert: ["Insert", 45], Delete: ["Delete", 46], F1: ["F1", 112],
  Numpad8: ["8", 104], Numpad2: ["2", 98], Numpad4: ["4", 100], Numpad6: ["6", 102],
};
const characterCodes = { " ": "Space", ".": "Period", "+": "Equal", "-": "Minus", "*": "Digit8", "/": "Slash",
                         "?": "Slash", ",": "Comma", "e": "KeyE", "E": "KeyE" };

export function keyEvents(token, modifiers = 0) {
  let key, code, keyCode, text;
  if (namedKeys[token]) {
    [key, keyCode] = namedKeys[token];
    code = token;
    if (key.length === 1) text = key;
    if (token === "Enter") text = "\r";
  } else if (token.length === 1) {
    key = token;
    text = token;
    if (/[0-9]/.test(token)) code = `Digit${token}`;
    else if (/[a-zA-Z]/.test(token)) code = `Key${token.toUpperCase()}`;
    else code = characterCodes[token] || "Unidentified";
    keyCode = token.toUpperCase().charCodeAt(0);
  } else {
    throw new Error(`unknown key ${token}`);
  }
  const down = { type: text && !(modifiers & 2) ? "keyDown" : "rawKeyDown", key, code, modifiers,
                 windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, ...(text ? { text } : {}) };
  const up = { type: "keyUp", key, code, modifiers, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
  return [down, up];
}
