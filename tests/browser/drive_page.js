// Runs the browser build in Debian's Chromium (or Firefox ESR) for the test driver
// (tests/support/browser_driver.cpp) and stands in for the program's
// process: what the page's console shows goes to --out and --err, and this
// process ends with the program's exit status once the page says it ended.
//
// node drive_page.js --site DIR --out FILE --err FILE --log FILE
//                    [--mode window|headless] [--ratio N] [--from http|file]
//                    [--browser chromium|firefox]
//                    [--without webgl2|polygon-mode] [--linger SECONDS]
// Commands on standard input, one reply line each on standard output:
//   size W H          the canvas's box becomes W x H CSS pixels
//   capture FILE      the canvas as the screen shows it, as a binary PPM
//   press CHORD N     N presses and releases ("Left", "shift+w", "Escape")
//   hold CHORD N S    held until the page has had N key presses or S seconds
// Each answers once the page has handled it and drawn two frames since.
//   text SELECTOR     the text of an element of the page, as JSON
//   close             closes the tab
// and, for the page's touch controls, layout and keyboard access:
//   device W H R      a phone or tablet: W x H CSS pixels, ratio R, touch
//   tap SELECTOR N    N taps on an element
//   touch SELECTOR S END
//                     a finger held on an element for S seconds, then lifted
//                     (END "lift"), cancelled by the system ("cancel"), slid
//                     off it ("slide") or hidden by another tab ("hide"), and
//                     then lifted after the count
//   drag X Y DX DY N END
//                     a finger from (X, Y) in the canvas, DX DY CSS pixels in
//                     N moves; then "lift", "cancel" or "leave" (on out of the
//                     canvas by as much again, then lifted)
// These reply with the key presses the page had meanwhile, and those in
// the 0.6 s after the finger went ("ok DURING AFTER").
//   layout            what overflows, the smallest text, the canvas's box
//   attribute SELECTOR NAME
//   roles             the accessibility tree, "role: name" a line, as JSON
//   focused           the focused element: id, tag, and whether its focus
//                     is drawn
//   reload [MS]       loads the page again (its ResizeObserver's reports
//                     MS late); "load" then tells what that load did
//   load              the first frame's size, failed requests, warnings
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");
const zlib = require("zlib");
const puppeteer = require("puppeteer-core");
const { serveFolder } = require("../../app/browser/serve.js");

const options = {
    mode: "headless", ratio: "1", from: "http", without: "", linger: "0", browser: "chromium",
};
for (let k = 2; k + 1 < process.argv.length; k += 2)
    options[process.argv[k].replace(/^--/, "")] = process.argv[k + 1];
const ratio = Number(options.ratio);

const logFile = fs.openSync(options.log, "a");
function log(text) {
    fs.writeSync(logFile, `${new Date().toISOString()} ${text}\n`);
}

// xdotool's key names, as the desktop tests spell them, in Puppeteer's.
const keyNames = {
    Left: "ArrowLeft", Right: "ArrowRight", Up: "ArrowUp", Down: "ArrowDown",
    Escape: "Escape", Return: "Enter", BackSpace: "Backspace", Delete: "Delete", Tab: "Tab",
    Home: "Home", End: "End", Prior: "PageUp", Next: "PageDown", Insert: "Insert",
    space: "Space", minus: "Minus",
    Shift_L: "ShiftLeft", Control_L: "ControlLeft", Alt_L: "AltLeft",
    shift: "ShiftLeft", ctrl: "ControlLeft", control: "ControlLeft", alt: "AltLeft",
};

// "shift+a" -> ["ShiftLeft", "KeyA"]; "A" is Shift with a, as in X.
function chordKeys(chord) {
    const keys = [];
    for (const name of chord.split("+")) {
        if (keyNames[name])
            keys.push(keyNames[name]);
        else if (/^[a-z]$/.test(name))
            keys.push(`Key${name.toUpperCase()}`);
        else if (/^[A-Z]$/.test(name))
            keys.push("ShiftLeft", `Key${name}`);
        else if (/^[0-9]$/.test(name))
            keys.push(`Digit${name}`);
        else if (/^F[0-9]+$/.test(name))
            keys.push(name);
        else if (/^KP_[0-9]$/.test(name))
            keys.push(name);
        else
            throw new Error(`no key for "${name}"`);
    }
    return keys;
}

// Chromium's screenshots: 8-bit RGB or RGBA PNGs without interlacing.
function decodePng(png) {
    let width = 0, height = 0, channels = 0;
    const data = [];
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at);
        const type = png.toString("latin1", at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const colourType = body[9];
            if (body[8] !== 8 || body[12] !== 0 || (colourType !== 2 && colourType !== 6))
                throw new Error("unexpected PNG format");
            channels = colourType === 6 ? 4 : 3;
        } else if (type === "IDAT") {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(height * stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? pixels[y * stride + x - channels] : 0;
            const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - upLeft;
                const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            pixels[y * stride + x] = (line[x] + predicted) & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let k = 0; k < width * height; ++k)
        pixels.copy(rgb, 3 * k, channels * k, channels * k + 3);
    return { width, height, rgb };
}

// What the harness adds to the page: a count of the key presses it gets,
// and, on request, a browser without WebGL 2 or without WEBGL_polygon_mode.
function pageAdditions(without) {
    window.keyPressesSeen = 0;
    window.addEventListener("keydown", () => { window.keyPressesSeen += 1; }, true);
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
        if (without === "webgl2" && type === "webgl2")
            return null;
        const context = getContext.call(this, type, attributes);
        if (without === "polygon-mode" && context && type === "webgl2") {
            const getExtension = context.getExtension.bind(context);
            context.getExtension = (name) => (name === "WEBGL_polygon_mode" ? null : getExtension(name));
        }
        return context;
    };
}

let browser = null;
let page = null;
let server = null;
let written = { out: null, err: null };
let finishing = false;

// The page's console text into the files that stand for the program's
// standard output and error.
async function copyConsole() {
    const text = await page.evaluate(() => {
        const lines = (stream) => Array.from(document.querySelectorAll(`#console span.${stream}`))
            .map((line) => line.textContent).join("");
        return { out: lines("out"), err: lines("err"), exit: document.body.dataset.exitStatus };
    });
    for (const stream of ["out", "err"]) {
        if (text[stream] !== written[stream]) {
            fs.writeFileSync(options[stream], text[stream]);
            written[stream] = text[stream];
        }
    }
    return text.exit;
}

async function finish(status) {
    if (finishing)
        return;
    finishing = true;
    log(`finishing with status ${status}`);
    try {
        if (browser)
            await browser.close();
    } catch (error) {
        log(`closing the browser: ${error.message}`);
    }
    if (server)
        server.close();
    process.exit(status);
}

async function framesPassed(count) {
    await page.evaluate((count) => new Promise((resolve) => {
        const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
        next(count);
    }), count);
}

async function canvasBox() {
    return page.evaluate(() => {
        const box = document.getElementById("canvas").getBoundingClientRect();
        return { x: box.x, y: box.y, width: box.width, height: box.height,
                 panel: window.innerHeight - box.height };
    });
}

async function setSize(width, height) {
    const { panel } = await canvasBox();
    await page.setViewport({ width, height: Math.round(height + panel), deviceScaleFactor: ratio });
    const drawnAt = (w, h) => {
        const canvas = document.getElementById("canvas");
        return canvas.width === w && canvas.height === h;
    };
    await page.waitForFunction(drawnAt, { timeout: 10000 }, Math.round(width * ratio),
                               Math.round(height * ratio));
    await framesPassed(3);
}

async function capture(file) {
    await framesPassed(2);
    const box = await canvasBox();
    const png = await page.screenshot({
        type: "png", clip: { x: box.x, y: box.y, width: box.width, height: box.height },
        // Chromium's faster, lighter compression; BiDi (Firefox) has no such choice.
        ...(options.browser === "chromium" ? { optimizeForSpeed: true } : {}),
    });
    const picture = decodePng(Buffer.from(png));
    fs.writeFileSync(file, Buffer.concat([
        Buffer.from(`P6\n${picture.width} ${picture.height}\n255\n`), picture.rgb]));
    return `${picture.width} ${picture.height}`;
}

// X's KP_4 is the keypad's 4 with NumLock on; Puppeteer's Numpad4 is the
// same key with NumLock off, which the browser reports as an arrow key.
let keypadSession = null;

function keypadDigit(name, type) {
    const digit = name.slice(3);
    return keypadSession.send("Input.dispatchKeyEvent", {
        type: type === "down" ? "keyDown" : "keyUp", key: digit, code: `Numpad${digit}`,
        windowsVirtualKeyCode: 96 + Number(digit), location: 3,
        text: type === "down" ? digit : undefined,
    });
}

// Each sends its event before it returns: events sent one after the other
// arrive in that order.
function keyDown(key) {
    return key.startsWith("KP_") ? keypadDigit(key, "down") : page.keyboard.down(key);
}

function keyUp(key) {
    return key.startsWith("KP_") ? keypadDigit(key, "up") : page.keyboard.up(key);
}

// All the events sent at once and answered in order: the page handles each
// key as it comes, between frames or not.
async function press(chord, times) {
    const keys = chordKeys(chord);
    const sent = [];
    for (let k = 0; k < times; ++k) {
        for (const key of keys)
            sent.push(keyDown(key));
        for (const key of keys.slice().reverse())
            sent.push(keyUp(key));
    }
    await Promise.all(sent);
}

// As a keyboard repeats a held key: after a first delay, a press with
// `repeat` set at a steady rate.
async function hold(chord, presses, seconds) {
    const keys = chordKeys(chord);
    const before = await page.evaluate(() => window.keyPressesSeen);
    const modifiers = keys.length - 1;
    for (const key of keys)
        await keyDown(key);
    const deadline = Date.now() + seconds * 1000;
    const seen = () => page.evaluate((before) => window.keyPressesSeen - before, before);
    await new Promise((resolve) => setTimeout(resolve, 500));
    while (Date.now() < deadline && (await seen()) < modifiers + presses) {
        await keyDown(keys[keys.length - 1]);
        await new Promise((resolve) => setTimeout(resolve, 33));
    }
    for (const key of keys.slice().reverse())
        await keyUp(key);
    return (await seen()) - modifiers;
}

async function handle(line) {
    const words = line.trim().split(/\s+/);
    if (touchCommands[words[0]])
        return touchCommands[words[0]](...words.slice(1));
    switch (words[0]) {
    case "size":
        await setSize(Number(words[1]), Number(words[2]));
        return "ok";
    case "capture":
        return `ok ${await capture(words[1])}`;
    case "press":
        await press(words[1], Number(words[2] || 1));
        await framesPassed(2);
        return "ok";
    case "hold": {
        const presses = await hold(words[1], Number(words[2]), Number(words[3]));
        await framesPassed(2);
        return `ok ${presses}`;
    }
    case "text":
        return `ok ${JSON.stringify(await page.$eval(words[1], (element) => element.textContent))}`;
    case "close":
        await page.close({ runBeforeUnload: false });
        page = null;
        return "ok";
    default:
        return `error unknown command ${words[0]}`;
    }
}

// What the harness adds for the touch and layout checks: the drawing
// buffer's size at the first frame, and, asked for through sessionStorage,
// a ResizeObserver whose reports come late.
function loadAdditions() {
    window.firstFrame = null;
    const clear = WebGL2RenderingContext.prototype.clearBufferfv;
    WebGL2RenderingContext.prototype.clearBufferfv = function (...args) {
        if (!window.firstFrame)
            window.firstFrame = { width: this.drawingBufferWidth, height: this.drawingBufferHeight };
        return clear.apply(this, args);
    };
    const delay = Number(sessionStorage.getItem("twinfacets-observer-delay") || 0);
    if (delay > 0) {
        const Observer = window.ResizeObserver;
        window.ResizeObserver = function (callback) {
            return new Observer((entries, observer) =>
                setTimeout(() => callback(entries, observer), delay));
        };
    }
}

// Requests that failed and warnings printed since the last load.
let loadRecord = { failed: [], warnings: [] };

async function watchLoads() {
    await page.evaluateOnNewDocument(loadAdditions);
    page.on("response", (response) => {
        if (response.status() >= 400)
            loadRecord.failed.push(`${response.status()} ${response.url()}`);
    });
    page.on("requestfailed", (request) => loadRecord.failed.push(`failed ${request.url()}`));
    page.on("console", (message) => {
        if (message.type() === "warn" || message.type() === "warning" || message.type() === "error")
            loadRecord.warnings.push(message.text());
    });
}

async function untilRunning() {
    await page.waitForFunction(() => /^Running/.test(document.getElementById("status").textContent),
                               { timeout: 30000 });
}

async function pressesSeen() {
    return page.evaluate(() => window.keyPressesSeen);
}

const pause = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

async function centreOf(selector) {
    return page.$eval(selector, (element) => {
        const box = element.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2, width: box.width,
                 height: box.height, left: box.x, top: box.y };
    });
}

// One finger, through the DevTools protocol: Puppeteer's touchscreen has no
// cancel, and a cancel must come through the session that started the touch.
let touchSession = null;

async function touchEvent(type, at) {
    if (!touchSession)
        touchSession = await page.createCDPSession();
    await touchSession.send("Input.dispatchTouchEvent", {
        type, touchPoints: at ? [{ x: at.x, y: at.y, id: 1 }] : [],
    });
}

// Key presses meanwhile, and in the 0.6 s after: those must be none.
async function countPresses(action, afterwards) {
    const before = await pressesSeen();
    await action();
    const during = (await pressesSeen()) - before;
    await pause(0.6);
    await framesPassed(2);
    const after = (await pressesSeen()) - before - during;
    if (afterwards)
        await afterwards();
    return `ok ${during} ${after}`;
}

// "lift"; "cancel": the system takes the touch away (a call, a gesture of
// its own); "leave": on to `away`, then lifted. The finger stays down, to be
// lifted only after the count, with "slide" (on to `away`) and "hide"
// (another tab over the page for a moment).
const liftedAfterTheCount = ["slide", "hide"];

async function finishTouch(end, away) {
    if (end === "hide") {
        const other = await browser.newPage();
        await pause(0.3);
        await page.bringToFront();
        await other.close();
    } else if (end === "cancel") {
        await touchEvent("touchCancel");
    } else {
        if (end === "slide" || end === "leave")
            await touchEvent("touchMove", away);
        if (end !== "slide")
            await touchEvent("touchEnd");
    }
}

const touchCommands = {
    async device(width, height, ratio) {
        // Touch emulation switched on reloads the page, before this returns.
        await page.setViewport({ width: Number(width), height: Number(height),
                                 deviceScaleFactor: Number(ratio), isMobile: true, hasTouch: true });
        await untilRunning();
        await page.waitForFunction(() => {
            const canvas = document.getElementById("canvas");
            const box = canvas.getBoundingClientRect();
            const ratio = window.devicePixelRatio;
            return Math.abs(canvas.width - box.width * ratio) <= 1 &&
                Math.abs(canvas.height - box.height * ratio) <= 1;
        }, { timeout: 10000 });
        await framesPassed(3);
        return page.evaluate(() => {
            const canvas = document.getElementById("canvas");
            return `ok ${canvas.width} ${canvas.height}`;
        });
    },
    async tap(selector, times) {
        const at = await centreOf(selector);
        return countPresses(async () => {
            for (let k = 0; k < Number(times || 1); ++k) {
                await touchEvent("touchStart", at);
                await touchEvent("touchEnd");
            }
            await framesPassed(2);
        });
    },
    async touch(selector, seconds, end) {
        const at = await centreOf(selector);
        return countPresses(async () => {
            await touchEvent("touchStart", at);
            await pause(Number(seconds));
            await finishTouch(end, { x: at.x, y: at.y + at.height * 2 });
            await framesPassed(2);
        }, liftedAfterTheCount.includes(end) ? () => touchEvent("touchEnd") : null);
    },
    async drag(x, y, dx, dy, moves, end) {
        const box = await centreOf("#canvas");
        const from = { x: box.left + Number(x), y: box.top + Number(y) };
        const count = Number(moves);
        return countPresses(async () => {
            await touchEvent("touchStart", from);
            for (let k = 1; k <= count; ++k)
                await touchEvent("touchMove", { x: from.x + Number(dx) * k / count,
                                                y: from.y + Number(dy) * k / count });
            // On by as much again, out of the canvas.
            const away = { x: from.x + 2 * Number(dx), y: box.top + box.height * 1.5 };
            await finishTouch(end, away);
            await framesPassed(2);
        });
    },
    async layout() {
        const report = await page.evaluate(() => {
            const width = document.documentElement.clientWidth;
            const overflowing = [];
            const clipped = [];
            let smallestText = Infinity;
            const describe = (element) => element.id ? `#${element.id}` :
                `${element.tagName.toLowerCase()} "${element.textContent.trim().slice(0, 30)}"`;
            for (const element of document.querySelectorAll("body *")) {
                const style = getComputedStyle(element);
                const box = element.getBoundingClientRect();
                if (style.display === "none" || style.visibility === "hidden" ||
                    box.width === 0 || element.closest("h1, noscript, script"))
                    continue;
                if (box.left < -0.5 || box.right > width + 0.5)
                    overflowing.push(`${describe(element)} from ${box.left} to ${box.right}`);
                if (element.scrollWidth > element.clientWidth + 1 && style.overflowX !== "visible")
                    clipped.push(`${describe(element)}: ${element.scrollWidth} px in ${element.clientWidth}`);
                const ownText = Array.from(element.childNodes).some((node) =>
                    node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== "");
                if (ownText)
                    smallestText = Math.min(smallestText, parseFloat(style.fontSize));
            }
            const canvas = document.getElementById("canvas");
            const box = canvas.getBoundingClientRect();
            return {
                pageWidth: document.documentElement.scrollWidth, viewportWidth: width,
                overflowing, clipped, smallestText,
                boxWidth: box.width, boxHeight: box.height,
                bufferWidth: canvas.width, bufferHeight: canvas.height,
                ratio: window.devicePixelRatio,
                controls: getComputedStyle(document.getElementById("controls")).display !== "none",
                controlsInView: Array.from(document.querySelectorAll("#controls button"))
                    .every((button) => button.getBoundingClientRect().bottom <= window.innerHeight),
            };
        });
        return `ok ${JSON.stringify(report)}`;
    },
    // The accessibility tree's roles and names, one "role: name" a line.
    async roles() {
        const lines = [];
        const walk = (node) => {
            lines.push(`${node.role}: ${node.name || ""}`);
            (node.children || []).forEach(walk);
        };
        walk(await page.accessibility.snapshot({ interestingOnly: false }));
        return `ok ${JSON.stringify(lines.join("\n"))}`;
    },
    async attribute(selector, name) {
        return `ok ${JSON.stringify(await page.$eval(selector, (element, name) =>
            element.getAttribute(name), name))}`;
    },
    async focused() {
        return `ok ${await page.evaluate(() => {
            const element = document.activeElement;
            const style = getComputedStyle(element);
            const drawn = element.matches(":focus-visible") && style.outlineStyle !== "none" &&
                parseFloat(style.outlineWidth) >= 2;
            return `${element.id || "-"} ${element.tagName.toLowerCase()} ${drawn ? "drawn" : "hidden"}`;
        })}`;
    },
    async reload(delay) {
        await page.evaluate((delay) => sessionStorage.setItem("twinfacets-observer-delay", delay),
                            String(delay || 0));
        loadRecord = { failed: [], warnings: [] };
        await page.reload();
        await untilRunning();
        await framesPassed(3);
        return "ok";
    },
    async load() {
        const frames = await page.evaluate(() => {
            const canvas = document.getElementById("canvas");
            const first = window.firstFrame || { width: 0, height: 0 };
            return { firstWidth: first.width, firstHeight: first.height,
                     canvasWidth: canvas.width, canvasHeight: canvas.height };
        });
        return `ok ${JSON.stringify({ ...frames, ...loadRecord })}`;
    },
};

function browserArguments() {
    const args = [
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--no-first-run", "--disable-quic", "--no-default-browser-check",
        `--user-data-dir=${fs.mkdtempSync("/tmp/twinfacets-chromium-")}`,
    ];
    if (process.getuid && process.getuid() === 0)
        args.push("--no-sandbox");
    if (options.mode === "window")
        args.push("--ozone-platform=x11", "--use-angle=gl", "--ignore-gpu-blocklist",
                  "--window-size=1700,1500", "--window-position=0,0");
    return args;
}

async function openPage() {
    let address = `file://${path.resolve(options.site)}/index.html`;
    if (options.from === "http") {
        address = await new Promise((resolve, reject) => {
            server = serveFolder(options.site, 0, (_, served) => resolve(served));
            server.on("error", reject);
        });
    }
    let args = [];
    if (options.browser === "firefox") {
        // WebDriver BiDi; a profile of its own, made by Puppeteer.
        browser = await puppeteer.launch({
            browser: "firefox", executablePath: process.env.TWINFACETS_FIREFOX || "/usr/bin/firefox-esr",
            headless: options.mode !== "window", defaultViewport: null, handleSIGTERM: false,
            handleSIGINT: false, handleSIGHUP: false,
        });
    } else {
        args = browserArguments();
        browser = await puppeteer.launch({
            executablePath: process.env.TWINFACETS_CHROMIUM || "/usr/bin/chromium",
            headless: options.mode === "window" ? false : "new",
            args, defaultViewport: null, handleSIGTERM: false, handleSIGINT: false,
            handleSIGHUP: false,
        });
    }
    browser.on("disconnected", () => {
        if (finishing)
            return;
        log("the browser went away");
        process.exit(125);
    });
    page = (await browser.pages())[0] || (await browser.newPage());
    page.on("console", (message) => log(`console: ${message.text()}`));
    page.on("pageerror", (error) => log(`page error: ${error.message}`));
    await page.evaluateOnNewDocument(pageAdditions, options.without);
    await watchLoads();
    if (options.browser === "chromium")
        keypadSession = await page.createCDPSession();
    await page.setViewport({ width: 800, height: 800, deviceScaleFactor: ratio });
    log(`${options.browser} ${args.join(" ")}: ${address}`);
    await page.goto(address);
    // Running (the program's loop has started), ended, or no WebGL 2.
    await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined ||
        document.body.dataset.noWebgl2 !== undefined ||
        /^Running/.test(document.getElementById("status").textContent),
    { timeout: 30000 });
    const running = await page.evaluate(() =>
        /^Running/.test(document.getElementById("status").textContent));
    if (running)
        await setSize(800, 600);
}

async function main() {
    await openPage();
    process.stdout.write("ready\n");

    // The page's end, whenever it comes, ends this process with its status.
    const watch = setInterval(async () => {
        if (!page)
            return;
        try {
            const exit = await copyConsole();
            if (exit === undefined)
                return;
            clearInterval(watch);
            // Lingering, the page still answers commands.
            const status = exit === "abort" ? 134 : Number(exit) & 0xff;
            setTimeout(() => finish(status), Number(options.linger) * 1000);
        } catch (error) {
            log(`watching the page: ${error.message}`);
        }
    }, 25);

    let queue = Promise.resolve();
    const input = readline.createInterface({ input: process.stdin });
    input.on("line", (line) => {
        queue = queue.then(async () => {
            let reply;
            try {
                reply = page ? await handle(line) : "error the page is closed";
            } catch (error) {
                reply = `error ${error.message.split("\n")[0]}`;
            }
            log(`${line} -> ${reply}`);
            process.stdout.write(`${reply}\n`);
        });
    });
    // The driver has gone or ends the run: the program's process ends too.
    input.on("close", () => queue.then(() => finish(143)));
    process.on("SIGTERM", () => finish(143));
}

main().catch(async (error) => {
    log(`failed: ${error.stack}`);
    process.stdout.write(`failed ${error.message.split("\n")[0]}\n`);
    await finish(126);
});
