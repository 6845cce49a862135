// The page's wireframe against the desktop program's, pixel for pixel: the
// desktop window captured with `import -window`, the page's canvas in
// Chromium (a window, ANGLE on llvmpipe), Firefox ESR (a window) and WebKit
// (MiniBrowser through WebKitWebDriver), after the same keys at the same
// size, counted with `compare -metric AE`.
//
// At ratios 2 and 1.5 the steps are fewer, and WebKit is left out at 1.5.
//
// node web_wireframe.js SITE DESKTOP_PROGRAM OUT_DIR [ENGINE...]
// on an X server with room for 1600x1200 windows, such as
// `xvfb-run -a -s "-noreset -screen 0 3400x3000x24"`. The pictures and the
// difference images stay in OUT_DIR.
"use strict";

const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const http = require("http");
const path = require("path");
const puppeteer = require("../tests/browser/node_modules/puppeteer-core");
const { serveFolder } = require("../web/page/serve.js");

const [site, desktopProgram, outDir, ...chosen] = process.argv.slice(2);
const engines = chosen.length ? chosen : ["chromium", "firefox", "webkit"];

// Each step's keys follow the previous step's; sizes are the canvas's CSS
// pixels, and at ratios 2 and 1.5 the page's drawing buffer is that many
// times as large. The last step puts the cap's edge line exactly between
// two rows (the start view at a height that is a multiple of 36 pixels).
const steps = [
    { name: "W, first frame", keys: [["w", 1]] },
    { name: "W, 40 Left + 45 Up", keys: [["Left", 40], ["Up", 45]] },
    { name: "W + C, turned", keys: [["c", 1]] },
    { name: "W + C, resized to 700x300", size: [700, 300] },
    { name: "W, resized to 500x640", keys: [["c", 1]], size: [500, 640] },
    { name: "W, back at 800x600, 30 Right", keys: [["Right", 30]], size: [800, 600] },
    { name: "W, R, resized to 960x720", keys: [["r", 1]], size: [960, 720] },
];
const scaledSteps = [
    { name: "W", keys: [["w", 1]] },
    { name: "W + C, turned", keys: [["Left", 40], ["Up", 45], ["c", 1]] },
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function run(command, args, options = {}) {
    return execFileSync(command, args, { encoding: "utf8", ...options });
}

function differingPixels(a, b, diff) {
    try {
        run("compare", ["-metric", "AE", a, b, diff], { stdio: ["ignore", "pipe", "pipe"] });
        return 0;
    } catch (error) {
        // compare exits 1 when the pictures differ and prints the count.
        const count = parseFloat(String(error.stderr));
        if (Number.isNaN(count))
            throw error;
        return count;
    }
}

// The desktop program: XTest keys to its window, which has the focus.
async function desktopPictures(list, ratio) {
    const program = spawn(desktopProgram, [], { stdio: "ignore" });
    try {
        const id = run("xdotool", ["search", "--sync", "--name", "^TwinFacetsWindow$"]).trim()
            .split("\n")[0];
        run("xdotool", ["windowfocus", "--sync", id]);
        const pictures = [];
        let size = [800, 600];
        run("xdotool", ["windowsize", "--sync", id, String(800 * ratio), String(600 * ratio)]);
        await sleep(500);
        for (const [k, step] of list.entries()) {
            for (const [key, times] of step.keys || [])
                run("xdotool", ["key", "--delay", "2", "--repeat", String(times), key]);
            if (step.size) {
                size = step.size;
                run("xdotool", ["windowsize", "--sync", id, String(size[0] * ratio),
                                String(size[1] * ratio)]);
            }
            await sleep(700);
            const file = path.join(outDir, `desktop-r${ratio}-${k}.png`);
            run("import", ["-window", id, file]);
            pictures.push(file);
        }
        return pictures;
    } finally {
        program.kill("SIGTERM");
    }
}

// The canvas's box pinned to a size, whatever the window's.
function pinBox(width, height) {
    const view = document.getElementById("view");
    view.style.flex = "none";
    view.style.width = `${width}px`;
    view.style.height = `${height}px`;
}

function canvasState() {
    const canvas = document.getElementById("canvas");
    const box = canvas.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height,
             pixels: [canvas.width, canvas.height],
             status: document.getElementById("status").textContent };
}

async function framesPassed(evaluate) {
    await evaluate(() => new Promise((resolve) => {
        const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
        next(4);
    }));
}

// Chromium and Firefox through Puppeteer.
async function puppeteerEngine(engine, address, ratio) {
    const userDir = fs.mkdtempSync("/tmp/twinfacets-wireframe-");
    const options = engine === "firefox"
        ? { browser: "firefox", executablePath: "/usr/bin/firefox-esr", headless: false,
            defaultViewport: null,
            extraPrefsFirefox: ratio === 1 ? {} : { "layout.css.devPixelsPerPx": String(ratio) } }
        : { executablePath: "/usr/bin/chromium", headless: false, defaultViewport: null,
            args: ["--ozone-platform=x11", "--use-angle=gl", "--ignore-gpu-blocklist",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--no-first-run", "--disable-quic",
                   "--window-size=1700,1500", `--user-data-dir=${userDir}`,
                   `--force-device-scale-factor=${ratio}`,
                   ...(process.getuid() === 0 ? ["--no-sandbox"] : [])] };
    const browser = await puppeteer.launch(options);
    const page = (await browser.pages())[0] || (await browser.newPage());
    const evaluate = (f, ...args) => page.evaluate(f, ...args);
    return {
        evaluate,
        async open() {
            await page.goto(address);
            await page.waitForFunction(() => /^Running/.test(
                document.getElementById("status").textContent), { timeout: 30000 });
        },
        async press(key, times) {
            const name = { Left: "ArrowLeft", Right: "ArrowRight", Up: "ArrowUp",
                           Down: "ArrowDown" }[key] || key;
            for (let k = 0; k < times; ++k)
                await page.keyboard.press(name);
        },
        async capture(box, file) {
            const png = await page.screenshot({ type: "png",
                clip: { x: box.x, y: box.y, width: box.width, height: box.height } });
            fs.writeFileSync(file, png);
        },
        async close() {
            await browser.close();
            fs.rmSync(userDir, { recursive: true, force: true });
        },
    };
}

// WebKit through its W3C WebDriver server.
function webDriver(port) {
    return (method, route, body) => new Promise((resolve, reject) => {
        const data = body === undefined ? undefined : JSON.stringify(body);
        const request = http.request({ host: "127.0.0.1", port, method, path: route,
            headers: data ? { "Content-Type": "application/json",
                              "Content-Length": Buffer.byteLength(data) } : {} },
        (response) => {
            let text = "";
            response.on("data", (chunk) => { text += chunk; });
            response.on("end", () => {
                const reply = JSON.parse(text || "{}");
                if (reply.value && reply.value.error)
                    reject(new Error(`${route}: ${reply.value.message}`));
                else
                    resolve(reply.value);
            });
        });
        request.on("error", reject);
        request.end(data);
    });
}

async function webkitEngine(address, ratio) {
    const port = 9500 + Math.floor(Math.random() * 400);
    const env = { ...process.env, ...(ratio === 1 ? {} : { GDK_SCALE: String(ratio) }) };
    const server = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env });
    const send = webDriver(port);
    let session = null;
    for (let tries = 0; !session && tries < 50; ++tries) {
        try {
            session = (await send("POST", "/session", { capabilities: { alwaysMatch: {
                "webkitgtk:browserOptions": {
                    binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                    args: ["--automation"] } } } })).sessionId;
        } catch (error) {
            await sleep(200);
        }
    }
    if (!session)
        throw new Error("WebKitWebDriver did not start a session");
    const base = `/session/${session}`;
    const evaluate = (f, ...args) => send("POST", `${base}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
                 Promise.resolve((${f}).apply(null, Array.from(arguments).slice(0, -1)))
                     .then(done, (error) => done({ error: String(error) }));`,
        args });
    const keyValues = { Left: "\uE012", Up: "\uE013", Right: "\uE014", Down: "\uE015" };
    return {
        evaluate,
        async open() {
            await send("POST", `${base}/window/rect`, { width: 1700, height: 1500, x: 0, y: 0 });
            await send("POST", `${base}/url`, { url: address });
            for (let tries = 0; tries < 100; ++tries) {
                if (/^Running/.test((await evaluate(canvasState)).status))
                    break;
                await sleep(100);
            }
            // MiniBrowser keeps the focus in its address bar.
            const canvas = await send("POST", `${base}/element`,
                                      { using: "css selector", value: "#canvas" });
            await send("POST", `${base}/element/${Object.values(canvas)[0]}/click`, {});
        },
        async press(key, times) {
            const value = keyValues[key] || key;
            const actions = [];
            for (let k = 0; k < times; ++k)
                actions.push({ type: "keyDown", value }, { type: "keyUp", value });
            await send("POST", `${base}/actions`,
                       { actions: [{ type: "key", id: "keyboard", actions }] });
        },
        async capture(box, file) {
            // Its element screenshot of a canvas can be stale; the viewport's is not.
            const whole = `${file}.viewport.png`;
            fs.writeFileSync(whole, Buffer.from(await send("GET", `${base}/screenshot`), "base64"));
            run("convert", [whole, "-crop", `${box.width * ratio}x${box.height * ratio}+` +
                            `${box.x * ratio}+${box.y * ratio}`, "+repage", file]);
            fs.unlinkSync(whole);
        },
        async close() {
            await send("DELETE", base).catch(() => {});
            server.kill("SIGTERM");
        },
    };
}

async function pagePictures(engine, address, list, ratio) {
    const browser = engine === "webkit" ? await webkitEngine(address, ratio)
        : await puppeteerEngine(engine, address, ratio);
    try {
        await browser.open();
        const pictures = [];
        let size = [800, 600];
        await browser.evaluate(pinBox, ...size);
        for (const [k, step] of list.entries()) {
            for (const [key, times] of step.keys || [])
                await browser.press(key, times);
            if (step.size) {
                size = step.size;
                await browser.evaluate(pinBox, ...size);
            }
            let state;
            for (let tries = 0; tries < 50; ++tries) {
                await framesPassed(browser.evaluate);
                state = await browser.evaluate(canvasState);
                if (state.pixels[0] === size[0] * ratio && state.pixels[1] === size[1] * ratio)
                    break;
            }
            if (k === 0 && !/^Running/.test(state.status))
                console.log(`    ${engine}: the page says "${state.status}"`);
            const file = path.join(outDir, `${engine}-r${ratio}-${k}.png`);
            await browser.capture(state, file);
            pictures.push(file);
        }
        return pictures;
    } finally {
        await browser.close();
    }
}

async function main() {
    fs.mkdirSync(outDir, { recursive: true });
    let address;
    const server = serveFolder(site, 0, (_, served) => { address = served; });
    await new Promise((resolve) => server.on("listening", resolve));
    const rows = [];
    try {
        for (const [ratio, list] of [[1, steps], [2, scaledSteps], [1.5, scaledSteps]]) {
            const desktop = await desktopPictures(list, ratio);
            for (const engine of engines) {
                // GDK_SCALE takes whole numbers only.
                if (engine === "webkit" && !Number.isInteger(ratio))
                    continue;
                let pictures;
                try {
                    pictures = await pagePictures(engine, address, list, ratio);
                } catch (error) {
                    console.log(`    ${engine} at ratio ${ratio}: ${error.message.split("\n")[0]}`);
                    continue;
                }
                for (const [k, step] of list.entries()) {
                    const diff = path.join(outDir, `diff-${engine}-r${ratio}-${k}.png`);
                    rows.push({ engine, step: ratio === 1 ? step.name : `ratio ${ratio}: ${step.name}`,
                                off: differingPixels(desktop[k], pictures[k], diff) });
                }
            }
        }
    } finally {
        server.close();
    }
    console.log("px off against the desktop window (compare -metric AE)");
    for (const row of rows)
        console.log(`  ${row.engine.padEnd(9)} ${row.step.padEnd(32)} ${String(row.off).padStart(7)}`);
}

main().catch((error) => {
    console.error(error.stack);
    process.exit(1);
});
