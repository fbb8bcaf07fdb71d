// The browser build's figures beside the native viewer's (bench/README.md):
//   node bench/browser_benchmarks.mjs [BUILD_DIR [WEB_BUILD_DIR [KEYS]]]
// - the 32767-point frame in headless Chromium: from a key taken to the
//   frame drawn on the screen (before it is presented), median of KEYS keys;
// - the page's first frame after load (performance.now() at the first wait);
// - the page's size before the figure (the page duoview-page writes without one);
// - the same frame under Node, headless, and natively (duoview headless), per frame.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { keyEvents, openBrowser } from "../tests/browser/chromium.mjs";

const root = resolve(new URL("..", import.meta.url).pathname);
const build = resolve(process.argv[2] || join(root, "build"));
const webBuild = resolve(process.argv[3] || join(root, "build-web"));
const keys = Number(process.argv[4] || 60);
const module = join(webBuild, "bin", "duoview-web.js");
const work = mkdtempSync(join(tmpdir(), "duoview-browser-bench-"));
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

try {
  // The benchmarks' figure: loopgen's curve, 32767 points.
  const figure = join(work, "harmonic.fig");
  execFileSync(join(build, "bin", "loopgen"), ["5000", "1.5"],
               { input: `${figure}\n1000\n32766\n1\n90\n2\n0\n3\n0\n`, stdio: ["pipe", "ignore", "inherit"] });
  const page = join(work, "harmonic.html");
  const empty = join(work, "index.html");
  const maker = join(root, "webpage", "duoview-page");
  execFileSync(maker, ["--module", module, figure, "-o", page]);
  execFileSync(maker, ["--module", module, "-o", empty]);

  const { page: tab, close } = await openBrowser();
  let chromium;
  try {
    await tab.navigate(pathToFileURL(page).href);
    await tab.waitFor("window.duoview && duoview.firstFrameAt !== null");
    const firstFrame = await tab.evaluate("duoview.firstFrameAt");
    const timeline = await tab.evaluate("duoview.timeline");
    for (let i = 0; i < keys; ++i) {
      const before = await tab.evaluate("duoview.keyToFrame.length");
      for (const event of keyEvents(i % 2 ? "4" : "6")) await tab.send("Input.dispatchKeyEvent", event);
      await tab.waitFor(`duoview.keyToFrame.length > ${before}`);
    }
    const drawn = await tab.evaluate("duoview.keyToDrawn");
    const presented = await tab.evaluate("duoview.keyToFrame");
    chromium = { firstFrame, timeline, frame: median(drawn), frameMin: Math.min(...drawn), presented: median(presented) };
  } finally {
    await close();
  }

  // Under Node and natively: the same keys from a key file, headless.
  const keyFile = join(work, "keys");
  writeFileSync(keyFile, "64".repeat(100) + "\x1b");
  const createDuoview = createRequire(import.meta.url)(module);
  const nodeFrame = await new Promise((done) => {
    let frames = 0, start = 0;
    createDuoview({
      wasmBinary: readFileSync(module.replace(/\.js$/, ".wasm")),
      arguments: ["harmonic.fig"],
      page: { frame() { if (frames++ === 0) start = performance.now(); },
              ended() { done((performance.now() - start) / (frames - 1)); } },
      preRun: [(m) => {
        m.FS.writeFile("harmonic.fig", readFileSync(figure));
        m.FS.writeFile("/keys", readFileSync(keyFile));
        m.ENV.DUOVIEWDISPLAY = "headless";
        m.ENV.DUOVIEWKEYS = "/keys";
      }],
    });
  });
  const nativeRun = (count) => {
    writeFileSync(keyFile, "64".repeat(count / 2) + "\x1b");
    const started = performance.now();
    spawnSync(join(build, "bin", "duoview"), [figure],
              { env: { ...process.env, DUOVIEWDISPLAY: "headless", DUOVIEWKEYS: keyFile }, stdio: "ignore" });
    return performance.now() - started;
  };
  const nativeFrame = (nativeRun(400) - nativeRun(0)) / 400;

  const ms = (value) => `${value.toFixed(2)} ms`;
  console.log(`| figure | measured | target |
|---|---|---|
| the 32767-point frame in headless Chromium, key to frame drawn (median of ${keys}; fastest ${ms(chromium.frameMin)}) | ${ms(chromium.frame)} | 3 ms |
| the same, key to frame presented on the canvas | ${ms(chromium.presented)} | - |
| the page's first frame after load (32767-point figure inside) | ${ms(chromium.firstFrame)} | 300 ms |
| the page before the figure | ${(statSync(empty).size / 1024).toFixed(0)} KB | 400 KB |
| the same frame under Node, headless, per frame of 200 | ${ms(nodeFrame)} | - |
| the same frame natively (duoview headless, per frame of 400) | ${ms(nativeFrame)} | - |`);
  const t = chromium.timeline;
  console.log(`\nThe page's steps to its first frame (ms after navigation): script ${t.script.toFixed(0)}, ` +
              `module compiled ${t.compiled.toFixed(0)}, viewer running ${t.running.toFixed(0)}, ` +
              `first frame ${chromium.firstFrame.toFixed(0)}.`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
