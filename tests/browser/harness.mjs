// Runs one session of a duoview page in headless Chromium and writes every
// frame the page showed at a wait, for the comparison with the native
// viewer's snapshots.
//   node harness.mjs session PAGE SESSION.json OUTDIR
//     SESSION: { "hash": "adapter=ega&...", "steps": ["8", "Enter", {"type": "12.5"}, {"ctrl": "c"},
//             {"drag": [dx, dy], "button": "right"}, {"wheel": -100}, {"doubleClick": true}, ...],
//             "open": FIGURE (chosen with the page's file chooser) }
//     OUTDIR/frame-NNNN.bin: width, height (16-bit little-endian), 48 palette
//     bytes, then one byte a pixel; OUTDIR/summary.json: exit code, output, timings.
//   node harness.mjs canvas PAGE SESSION.json OUTDIR   after the steps and SESSION.frames waits: the
//     canvas as shown (OUTDIR/canvas.bin: width, height, then RGBA) and the screen (OUTDIR/frame-0001.bin)
//   node harness.mjs bench PAGE KEYS   the first frame's time and the key-to-frame times
//   node harness.mjs screenshot PAGE OUT.png [STEPS...]
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { keyEvents, openBrowser } from "./chromium.mjs";

const [mode, pagePath, ...rest] = process.argv.slice(2);

// The mouse over the middle of the canvas: a drag by (dx, dy) CSS pixels
// with the left or right button, a wheel turn, a double click.
async function mouseStep(page, step) {
  const [x, y] = await page.evaluate(
    "(() => { const r = document.getElementById('screen').getBoundingClientRect(); " +
    "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
  const mouse = (params) => page.send("Input.dispatchMouseEvent", { x, y, ...params });
  if (step.drag) {
    const button = step.button || "left";
    const buttons = button === "left" ? 1 : 2;
    const [dx, dy] = step.drag;
    await mouse({ type: "mousePressed", button, buttons, clickCount: 1 });
    const moves = 5;
    for (let i = 1; i <= moves; ++i) {
      await mouse({ type: "mouseMoved", button, buttons, x: x + Math.round((dx * i) / moves),
                    y: y + Math.round((dy * i) / moves) });
    }
    await mouse({ type: "mouseReleased", button, buttons: 0, clickCount: 1, x: x + dx, y: y + dy });
  } else if (step.wheel !== undefined) {
    await mouse({ type: "mouseWheel", deltaX: 0, deltaY: step.wheel });
  } else if (step.doubleClick) {
    for (const clickCount of [1, 2]) {
      await mouse({ type: "mousePressed", button: "left", buttons: 1, clickCount });
      await mouse({ type: "mouseReleased", button: "left", buttons: 0, clickCount });
    }
  }
}

async function typeSteps(page, steps) {
  for (const step of steps) {
    if (typeof step === "object" && (step.drag || step.wheel !== undefined || step.doubleClick)) {
      await mouseStep(page, step);
      continue;
    }
    const events = [];
    if (typeof step === "string") events.push(...keyEvents(step));
    else if (step.type !== undefined) {
      for (const c of step.type) events.push(...keyEvents(c === "\b" ? "Backspace" : c));
      events.push(...keyEvents("Enter"));
    } else if (step.ctrl) events.push(...keyEvents(step.ctrl, 2));
    for (const event of events) await page.send("Input.dispatchKeyEvent", event);
  }
}

function writeFrames(frames, dir) {
  mkdirSync(dir, { recursive: true });
  frames.forEach((frame, i) => {
    const header = Buffer.alloc(4);
    header.writeUInt16LE(frame.width, 0);
    header.writeUInt16LE(frame.height, 2);
    const pixels = Buffer.from(frame.pixels, "latin1").map((c) => (c <= 57 ? c - 48 : c - 87));
    writeFileSync(join(dir, `frame-${String(i + 1).padStart(4, "0")}.bin`),
                  Buffer.concat([header, Buffer.from(frame.palette), pixels]));
  });
}

const pageUrl = (hash) => pathToFileURL(resolve(pagePath)).href + (hash ? `#${hash}` : "");

async function main() {
  // The screen at its own size (a drag's keys come for each 10 pixels of
  // it), with the keys below it; for the layouts, tall enough for two
  // pictures over each other.
  const { page, close } = await openBrowser(mode === "canvas" ? { width: 1400, height: 1300 }
                                                             : { width: 1400, height: 1000 });
  try {
    if (mode === "session") {
      const [scriptPath, outDir] = rest;
      const script = JSON.parse(readFileSync(scriptPath, "utf8"));
      await page.navigate(pageUrl(script.hash), "window.duoviewRecord = true;");
      if (script.open) {
        // The page without a figure: the figure chosen with its file chooser.
        await page.waitFor("window.duoview && duoview.state === 'waiting'");
        const { root } = await page.send("DOM.getDocument");
        const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#open" });
        await page.send("DOM.setFileInputFiles", { nodeId, files: [resolve(script.open)] });
      }
      await page.waitFor("window.duoview && (duoview.state === 'running' || duoview.state === 'ended')");
      await typeSteps(page, script.steps);
      await page.waitFor("duoview.state === 'ended'", script.timeoutMs || 60000);
      const frames = await page.evaluate("duoview.takeFrames()");
      writeFrames(frames, outDir);
      const summary = await page.evaluate(
        "({exitCode: duoview.exitCode, output: duoview.output, firstFrameAt: duoview.firstFrameAt, keyToFrame: duoview.keyToFrame})");
      writeFileSync(join(outDir, "summary.json"), JSON.stringify({ frames: frames.length, ...summary }));
    } else if (mode === "canvas") {
      const [scriptPath, outDir] = rest;
      const script = JSON.parse(readFileSync(scriptPath, "utf8"));
      await page.navigate(pageUrl(script.hash), "window.duoviewRecord = true;");
      await page.waitFor("window.duoview && duoview.state === 'running'");
      await typeSteps(page, script.steps);
      await page.waitFor(`duoview.frames.length >= ${script.frames}`);
      const shown = await page.evaluate(`(() => {
        const canvas = document.getElementById("screen");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
      })()`);
      const frames = await page.evaluate("duoview.takeFrames()");
      writeFrames([frames[frames.length - 1]], outDir);
      const header = Buffer.alloc(4);
      header.writeUInt16LE(shown.width, 0);
      header.writeUInt16LE(shown.height, 2);
      writeFileSync(join(outDir, "canvas.bin"), Buffer.concat([header, Buffer.from(shown.rgba, "base64")]));
    } else if (mode === "bench") {
      const keys = Number(rest[0] || 40);
      await page.navigate(pageUrl(""));
      await page.waitFor("window.duoview && duoview.firstFrameAt !== null");
      const firstFrameAt = await page.evaluate("duoview.firstFrameAt");
      for (let i = 0; i < keys; ++i) {
        const before = await page.evaluate("duoview.keyToFrame.length");
        await typeSteps(page, [i % 2 ? "6" : "8"]);
        await page.waitFor(`duoview.keyToFrame.length > ${before}`);
      }
      const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
      const total = await page.evaluate("duoview.keyToFrame");
      const drawn = await page.evaluate("duoview.keyToDrawn");
      console.log(JSON.stringify({ firstFrameMs: firstFrameAt, frameMedianMs: median(drawn),
                                   frameMinMs: Math.min(...drawn), keyToPresentedMedianMs: median(total),
                                   keys: total.length }));
    } else if (mode === "screenshot") {
      const [out, ...steps] = rest;
      await page.navigate(pageUrl(""));
      await page.waitFor("window.duoview && (duoview.state === 'running' || duoview.state === 'waiting')");
      await typeSteps(page, steps);
      await new Promise((r) => setTimeout(r, 300));
      const { data } = await page.send("Page.captureScreenshot", { format: "png" });
      writeFileSync(out, Buffer.from(data, "base64"));
    } else {
      throw new Error("use: harness.mjs session|bench|screenshot PAGE ...");
    }
  } finally {
    await close();
  }
}

main().catch((e) => { console.error(`harness: ${e.stack || e}`); process.exit(1); });
