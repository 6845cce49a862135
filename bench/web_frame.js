// A frame of the browser build against one of the desktop build, side by
// side in one run on the same X server and renderer (llvmpipe; Chromium
// through ANGLE on desktop OpenGL), and the page's load to its first frame.
//
// node web_frame.js SITE DESKTOP_BENCH   (scripts/web bench runs it)
//
// The page's frame is a run of the main loop's own callback (drawScene, then
// the buffer swap that is a no-op there), ten at a time in each of 200 animation
// frames, so it counts the program's code, its WebGL calls and their
// bindings, as the desktop's DrawSceneSubmitted counts drawScene and the
// driver's submission. "finished" adds gl.finish() / glFinish() after each
// frame: the drawing itself, in the GPU process in the page. Last, the main
// thread's CPU time per frame, filled and in line mode (W), in turns within
// one trace, from its FireAnimationFrame events (tdur).
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { serveFolder } = require("../web/page/serve.js");
const { launchChromium, firstFrame, onSlowPhone, median } = require("./web_load.js");

const [site, desktopBench] = process.argv.slice(2);
const loads = 5;
const rounds = 5;
// Animation frames in the line mode's trace, half of them in each mode; the
// first few are left out, the edges' first upload among them.
const modeTurns = 200;
const warmUpTurns = 10;

// Nanoseconds of one frame, as Google Benchmark's median of its repetitions.
function desktopFrames() {
    const json = execFileSync(desktopBench, [
        "--benchmark_filter=DrawScene", `--benchmark_repetitions=${rounds}`,
        "--benchmark_report_aggregates_only=true", "--benchmark_format=json",
    ], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    const result = {};
    for (const run of JSON.parse(json).benchmarks) {
        if (run.aggregate_name === "median")
            result[run.run_name] = run.cpu_time * { ns: 1, us: 1e3, ms: 1e6 }[run.time_unit];
    }
    return { submitted: result.DrawSceneSubmitted, finished: result.DrawSceneFinished };
}

// A few frames back to back in each of many animation frames: few enough
// that WebGL's command buffer takes them without waiting for the GPU
// process, which draws them between two animation frames.
async function pageFrames(page, finished) {
    return page.evaluate((rounds, perRound, finished) => new Promise((resolve) => {
        const frame = benchLoop.frame;
        const gl = Module.ctx;
        let spent = 0;
        let left = rounds;
        const round = () => {
            const start = performance.now();
            for (let k = 0; k < perRound; ++k) {
                frame();
                if (finished)
                    gl.finish();
            }
            spent += performance.now() - start;
            if (--left > 0)
                requestAnimationFrame(round);
            else
                resolve((spent * 1e6) / (rounds * perRound));
        };
        requestAnimationFrame(round);
    }), 200, 10, finished);
}

// Main-thread CPU of one frame, filled and in line mode, in microseconds:
// one trace of many animation frames, each running `perRound` frames of the
// program's main loop (paused, so that no other frame comes between), the
// mode switched with the page's own W between two of them, outside them. So
// the two modes take turns under the same conditions, and each one's figure
// is the median of its turns. With `withoutErrorPoll`, the frame's
// glGetError answers at once: what remains is the frame's own CPU, without
// the wait for the GPU process.
async function lineModeRatio(page, withoutErrorPoll) {
    const perRound = 10;
    await page.evaluate((stub) => {
        benchLoop.pause();
        Module.ctx.getError = stub ? () => 0 : WebGL2RenderingContext.prototype.getError;
    }, withoutErrorPoll);
    // The paused loop's last callback, already asked for, runs outside the trace.
    await page.evaluate(() => new Promise((resolve) =>
        requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.tracing.start({ categories: ["devtools.timeline"] });
    const lineTurns = await page.evaluate((turns, perRound) => new Promise((resolve) => {
        const lines = [];
        let left = turns;
        let lineMode = false;
        const round = () => {
            lines.push(lineMode);
            for (let k = 0; k < perRound; ++k)
                benchLoop.frame();
            if (--left === 0) {
                resolve(lines);
                return;
            }
            setTimeout(() => {
                pressKey("W");
                lineMode = !lineMode;
                requestAnimationFrame(round);
            }, 0);
        };
        requestAnimationFrame(round);
    }), modeTurns, perRound);
    const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString("utf8"));
    await page.evaluate(() => {
        delete Module.ctx.getError;
        benchLoop.resume();
    });
    const frames = trace.traceEvents.filter((event) =>
        event.name === "FireAnimationFrame" && event.ph === "X" && event.tdur !== undefined)
        .sort((x, y) => x.ts - y.ts);
    if (frames.length !== modeTurns)
        throw new Error(`${frames.length} animation frames traced, ${modeTurns} expected`);
    const times = { filled: [], lines: [] };
    for (let k = warmUpTurns; k < modeTurns; ++k)
        times[lineTurns[k] ? "lines" : "filled"].push(frames[k].tdur / perRound);
    return { filled: median(times.filled), lines: median(times.lines) };
}

// The load on a slow phone, three times.
async function slowPhoneFirstFrames(page, address) {
    return onSlowPhone(page, async () => {
        const firstFrames = [];
        for (let k = 0; k < 3; ++k)
            firstFrames.push(await firstFrame(page, address, 60000));
        return firstFrames;
    });
}

async function main() {
    const desktop = desktopFrames();
    let address;
    const server = serveFolder(site, 0, (_, served) => { address = served; });
    await new Promise((resolve) => server.on("listening", resolve));
    const chromium = await launchChromium();
    try {
        const page = chromium.page;
        const firstFrames = [];
        for (let k = 0; k < loads; ++k)
            firstFrames.push(await firstFrame(page, address, 20000));
        const slowPhone = await slowPhoneFirstFrames(page, address);
        const renderer = await page.evaluate(() => {
            const info = Module.ctx.getExtension("WEBGL_debug_renderer_info");
            return info ? Module.ctx.getParameter(info.UNMASKED_RENDERER_WEBGL) : "unknown";
        });
        const submitted = [];
        const finishedFrames = [];
        for (let k = 0; k < rounds; ++k) {
            submitted.push(await pageFrames(page, false));
            finishedFrames.push(await pageFrames(page, true));
        }
        const page_ = { submitted: median(submitted), finished: median(finishedFrames) };
        // Each frame ends in reportGlErrors: in the page every glGetError
        // waits for the GPU process to answer.
        const getError = await page.evaluate(() => {
            const gl = Module.ctx;
            const start = performance.now();
            for (let k = 0; k < 1000; ++k)
                gl.getError();
            return (performance.now() - start) * 1e3;
        });
        await page.focus("#canvas");
        const cpu = await lineModeRatio(page, false);
        const ownCpu = await lineModeRatio(page, true);
        const downloaded = ["index.html", "page.js", "twinfacets.js", "twinfacets.wasm"];
        const bytes = downloaded.reduce((sum, name) => sum + fs.statSync(path.join(site, name)).size, 0);

        console.log(`renderer in the page: ${renderer}`);
        console.log(`page load to first frame: ${median(firstFrames).toFixed(0)} ms ` +
                    `(median of ${loads}: ${firstFrames.map((t) => t.toFixed(0)).join(", ")})`);
        console.log(`page load to first frame on a slow phone: ${median(slowPhone).toFixed(0)} ms ` +
                    `(median of ${slowPhone.length}: ${slowPhone.map((t) => t.toFixed(0)).join(", ")})`);
        console.log(`page download: ${bytes} bytes (${downloaded.join(", ")})`);
        console.log(`one glGetError in the page: ${getError.toFixed(0)} ns`);
        console.log("frame, ns (median)      page   desktop   page/desktop");
        for (const kind of ["submitted", "finished"]) {
            console.log(`  ${kind.padEnd(20)} ${page_[kind].toFixed(0).padStart(7)} ` +
                        `${desktop[kind].toFixed(0).padStart(9)} ` +
                        `${(page_[kind] / desktop[kind]).toFixed(2).padStart(14)}`);
        }
        console.log(`main-thread CPU a frame, us (trace tdur, median of ${(modeTurns - warmUpTurns) / 2} turns)` +
                    "   filled   wireframe   wireframe/filled");
        for (const [kind, times] of [["the whole frame", cpu],
                                     ["without the error poll's wait", ownCpu]]) {
            console.log(`  ${kind.padEnd(38)} ${times.filled.toFixed(1).padStart(7)} ` +
                        `${times.lines.toFixed(1).padStart(11)} ` +
                        `${(times.lines / times.filled).toFixed(2).padStart(18)}`);
        }
    } finally {
        await chromium.close();
        server.close();
    }
}

main().catch((error) => {
    console.error(error.stack);
    process.exit(1);
});
