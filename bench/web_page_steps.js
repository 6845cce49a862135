// The program's page, step by step from the form it had before it was made
// smaller to the form the build makes: each step's bytes, gzipped bytes,
// script Chromium never ran (as Lighthouse counts "unused JavaScript", by
// function) and first frame on a slow phone (median of three), the steps
// taking turns in one Chromium so that they share the machine's load.
//
// node web_page_steps.js SITE O3_TREE OZ_TREE   (scripts/web bench runs it)
//
// SITE is the built page (its index.html and page.js); the trees are the
// browser build configured with -DTWINFACETS_PAGE_OPTIMIZATION=-O3 and -Oz,
// with Unix Makefiles, whose link line each step links again with its own
// flags.
"use strict";

const { execFile } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { serveFolder } = require("../web/page/serve.js");
const { minifyProgram } = require("../web/page/finish_program.js");
const { launchChromium, firstFrame, onSlowPhone, median } = require("./web_load.js");

const [site, o3Tree, ozTree] = process.argv.slice(2);
const loadsEach = 3;

// Each step adds one change to the one before it.
const steps = [
    { what: "before: -O3, the WebAssembly inlined (-sSINGLE_FILE=1)", tree: o3Tree,
      drop: ["-sFILESYSTEM=0", "-sMALLOC=emmalloc"], add: ["-sSINGLE_FILE=1"] },
    { what: "+ -sFILESYSTEM=0", tree: o3Tree, drop: ["-sMALLOC=emmalloc"], add: ["-sSINGLE_FILE=1"] },
    { what: "+ -Oz (compile and link)", tree: ozTree, drop: ["-sMALLOC=emmalloc"], add: ["-sSINGLE_FILE=1"] },
    { what: "+ -sMALLOC=emmalloc", tree: ozTree, drop: [], add: ["-sSINGLE_FILE=1"] },
    { what: "+ terser on twinfacets.js", tree: ozTree, drop: [], add: ["-sSINGLE_FILE=1"], minify: true },
    { what: "+ twinfacets.wasm apart, preloaded (the build's form)", tree: ozTree, drop: [], add: [],
      minify: true },
];

// The tree's own link line (CMake's link.txt for Unix Makefiles), with its
// output put in FOLDER.
function linkCommand(tree, step, folder) {
    const line = fs.readFileSync(path.join(tree, "CMakeFiles/twinfacets.dir/link.txt"), "utf8")
        .split("\n")[0];
    const words = line.split(" ").filter((word) => word && !step.drop.includes(word));
    const output = words.indexOf("-o");
    if (output < 0)
        throw new Error(`no -o in ${tree}'s link line: ${line}`);
    words[output + 1] = path.join(folder, "twinfacets.js");
    return words.slice(0, output).concat(step.add, words.slice(output));
}

// index.html without its preload of the WebAssembly, which an inlined one
// does not fetch.
function pageWithoutWasmPreload(html) {
    const preload = /<script>\s*if \(location\.protocol !== "file:"\) \{[\s\S]*?twinfacets\.wasm[\s\S]*?<\/script>\n/;
    if (!preload.test(html))
        throw new Error("index.html's preload of twinfacets.wasm was not found");
    return html.replace(preload, "");
}

async function buildSteps(root) {
    const html = fs.readFileSync(path.join(site, "index.html"), "utf8");
    await Promise.all(steps.map(async (step, k) => {
        const folder = path.join(root, `step${k}`);
        fs.mkdirSync(folder);
        const [command, ...args] = linkCommand(step.tree, step, folder);
        await new Promise((resolve, reject) => {
            execFile(command, args, { cwd: step.tree },
                (error, _, stderr) => error ? reject(new Error(`${step.what}: ${stderr}`)) : resolve());
        });
        if (step.minify)
            await minifyProgram(folder);
        const inlined = step.add.includes("-sSINGLE_FILE=1");
        fs.writeFileSync(path.join(folder, "index.html"), inlined ? pageWithoutWasmPreload(html) : html);
        fs.copyFileSync(path.join(site, "page.js"), path.join(folder, "page.js"));
        step.files = ["index.html", "page.js", "twinfacets.js"].concat(inlined ? [] : ["twinfacets.wasm"]);
        step.bytes = step.files.map((name) => fs.statSync(path.join(folder, name)).size);
        step.gzipped = step.files.map((name) =>
            zlib.gzipSync(fs.readFileSync(path.join(folder, name)), { level: 9 }).length);
    }));
    // The last step is what the build itself makes.
    const last = path.join(root, `step${steps.length - 1}`);
    for (const name of ["twinfacets.js", "twinfacets.wasm"]) {
        if (!fs.readFileSync(path.join(last, name)).equals(fs.readFileSync(path.join(site, name))))
            throw new Error(`the last step's ${name} differs from the build's: rebuild the page`);
    }
}

// Bytes of each script that no function Chromium ran covers, from the load
// until a second after the first frame.
async function unusedScript(page, address) {
    await page.coverage.startJSCoverage({ useBlockCoverage: false, resetOnNavigation: false });
    await firstFrame(page, address, 20000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const unused = {};
    for (const script of await page.coverage.stopJSCoverage()) {
        const used = script.ranges.reduce((sum, range) => sum + range.end - range.start, 0);
        unused[path.basename(new URL(script.url).pathname)] = script.text.length - used;
    }
    return unused;
}

async function main() {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "twinfacets-page-steps-"));
    let address;
    const server = serveFolder(root, 0, (_, served) => { address = served; });
    await new Promise((resolve) => server.on("listening", resolve));
    const chromium = await launchChromium();
    try {
        await buildSteps(root);
        const addressOf = (k) => new URL(`step${k}/index.html`, address).href;
        for (let k = 0; k < steps.length; ++k)
            steps[k].unused = await unusedScript(chromium.page, addressOf(k));
        const frames = steps.map(() => []);
        await onSlowPhone(chromium.page, async () => {
            for (let round = 0; round < loadsEach; ++round) {
                for (let k = 0; k < steps.length; ++k)
                    frames[k].push(await firstFrame(chromium.page, addressOf(k), 60000));
            }
        });
        const sum = (values) => values.reduce((total, value) => total + value, 0);
        console.log("| step | index.html | page.js | twinfacets.js | twinfacets.wasm | total | gzipped | " +
                    "unused script (twinfacets.js, page.js) | slow phone's first frame, ms (median of 3) |");
        console.log("|---|---|---|---|---|---|---|---|---|");
        steps.forEach((step, k) => {
            const bytes = (name) => {
                const at = step.files.indexOf(name);
                return at < 0 ? "-" : String(step.bytes[at]);
            };
            console.log(`| ${step.what} | ${bytes("index.html")} | ${bytes("page.js")} | ` +
                        `${bytes("twinfacets.js")} | ${bytes("twinfacets.wasm")} | ${sum(step.bytes)} | ` +
                        `${sum(step.gzipped)} | ${step.unused["twinfacets.js"]}, ${step.unused["page.js"]} | ` +
                        `${median(frames[k]).toFixed(0)} (${frames[k].map((t) => t.toFixed(0)).join(", ")}) |`);
        });
    } finally {
        await chromium.close();
        server.close();
        fs.rmSync(root, { recursive: true, force: true });
    }
}

main().catch((error) => {
    console.error(error.stack);
    process.exit(1);
});
