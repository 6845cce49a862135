// What the browser benchmarks share: Chromium with its window on the private
// X server (ANGLE on llvmpipe), and the page's load to its first frame, on
// this machine or on a slow phone as Lighthouse's mobile preset has it.
"use strict";

const fs = require("fs");
const puppeteer = require("../tests/browser/node_modules/puppeteer-core");

async function launchChromium() {
    const profile = fs.mkdtempSync("/tmp/twinfacets-bench-chromium-");
    const args = [
        "--ozone-platform=x11", "--use-angle=gl", "--ignore-gpu-blocklist",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--no-first-run", "--disable-quic", "--window-size=900,900",
        `--user-data-dir=${profile}`,
    ];
    if (process.getuid() === 0)
        args.push("--no-sandbox");
    const browser = await puppeteer.launch({
        executablePath: "/usr/bin/chromium", headless: false, args, defaultViewport: null,
    });
    const page = (await browser.pages())[0];
    await page.evaluateOnNewDocument(watchMainLoop);
    return {
        browser, page,
        async close() {
            await browser.close();
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

// The program's main loop as the benchmarks drive it, in window.benchLoop.
// The program is built as a function (-sMODULARIZE), so Emscripten's own
// Browser is out of reach: the loop's callback is the animation frame's
// callback during which the program's preMainLoop hook first runs. Marks
// the end of its first run too: the first frame drawn.
function watchMainLoop() {
    const request = window.requestAnimationFrame.bind(window);
    const loop = { runner: null, held: false, running: null };
    window.benchLoop = loop;
    window.requestAnimationFrame = (callback) => {
        // Paused: the loop's next frame is not asked for.
        if (callback === loop.runner && loop.held)
            return 0;
        return request((time) => {
            loop.running = callback;
            try {
                callback(time);
            } finally {
                loop.running = null;
            }
            if (callback === loop.runner && window.firstFrameAt === undefined)
                window.firstFrameAt = performance.now();
        });
    };
    // page.js sets Module, the options of the program's run: the hook goes in.
    let module;
    Object.defineProperty(window, "Module", {
        configurable: true,
        get: () => module,
        set: (value) => {
            module = value;
            value.preMainLoop = () => {
                if (!loop.runner)
                    loop.runner = loop.running;
            };
        },
    });
    // One frame of the loop now, outside its own schedule.
    loop.frame = () => {
        const held = loop.held;
        loop.held = true;
        loop.runner(performance.now());
        loop.held = held;
    };
    loop.pause = () => {
        loop.held = true;
    };
    loop.resume = () => {
        loop.held = false;
        window.requestAnimationFrame(loop.runner);
    };
}

// Milliseconds from the navigation to the end of the first frame.
async function firstFrame(page, address, timeout) {
    await page.goto(address, { waitUntil: "load" });
    await page.waitForFunction(() => window.firstFrameAt !== undefined, { timeout });
    return page.evaluate(() => window.firstFrameAt);
}

// The slow phone: the CPU four times slower, 1.6 Mbit/s down, 150 ms each
// way, nothing cached, for what `measure` does meanwhile.
async function onSlowPhone(page, measure) {
    const client = await page.target().createCDPSession();
    await client.send("Network.enable");
    await client.send("Network.setCacheDisabled", { cacheDisabled: true });
    await client.send("Network.emulateNetworkConditions",
                      { offline: false, latency: 150, downloadThroughput: 200000, uploadThroughput: 93750 });
    await client.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    try {
        return await measure();
    } finally {
        await client.send("Emulation.setCPUThrottlingRate", { rate: 1 });
        await client.send("Network.emulateNetworkConditions",
                          { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
        await client.send("Network.setCacheDisabled", { cacheDisabled: false });
        await client.detach();
    }
}

function median(values) {
    const sorted = values.slice().sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

module.exports = { launchChromium, firstFrame, onSlowPhone, median };
