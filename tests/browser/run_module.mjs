// Runs the browser build's module under Node, headless, as the native
// viewer runs in the tests: keys from a key file, answers on standard
// input, every wait's screen written out (as harness.mjs writes them).
//   node run_module.mjs MODULE FIGURE KEYS ANSWERS OUTDIR [NAME=VALUE...]
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import { createRequire } from "node:module";

const [modulePath, figurePath, keysPath, answersPath, outDir, ...settings] = process.argv.slice(2);
const createDuoview = createRequire(import.meta.url)(resolve(modulePath));
mkdirSync(outDir, { recursive: true });
const answers = readFileSync(answersPath);
let answered = 0;
let frames = 0;
let output = "";
const page = {
  frame(indices, width, height, palette) {
    const header = Buffer.alloc(4);
    header.writeUInt16LE(width, 0);
    header.writeUInt16LE(height, 2);
    writeFileSync(join(outDir, `frame-${String(++frames).padStart(4, "0")}.bin`),
                  Buffer.concat([header, Buffer.from(palette), Buffer.from(indices)]));
  },
  ended(code, message) {
    writeFileSync(join(outDir, "summary.json"), JSON.stringify({ frames, exitCode: code, message, output }));
  },
};
const name = basename(figurePath);
createDuoview({
  page,
  wasmBinary: readFileSync(resolve(modulePath).replace(/\.js$/, ".wasm")),
  arguments: [name],
  print: (text) => { output += text + "\n"; },
  printErr: (text) => { output += text + "\n"; },
  stdin: () => (answered < answers.length ? answers[answered++] : null),
  preRun: [(m) => {
    m.FS.writeFile(name, readFileSync(figurePath));
    m.FS.writeFile("/keys", readFileSync(keysPath));
    m.ENV.DUOVIEWDISPLAY = "headless";
    m.ENV.DUOVIEWKEYS = "/keys";
    for (const setting of settings) {
      const [key, ...value] = setting.split("=");
      if (key === "DUOVIEWCOLORS") {
        m.FS.writeFile("/preset.colors", readFileSync(value.join("=")));
        m.ENV[key] = "/preset.colors";
      } else {
        m.ENV[key] = value.join("=");
      }
    }
  }],
});
