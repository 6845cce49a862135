// Runs the browser build in Debian's Chromium (or Firefox ESR) for the test driver
// (tests/support/browser_driver.cpp) and stands in for the program's
// process: what the page's console shows goes to --out and --err, and this
// process ends with the program's exit status once the page says it ended.
//
// node drive_page.js --site DIR --out FILE --err FILE --log FILE
//                    [--mode window|headless] [--ratio N] [--from http|file]
//                    [--browser chromium|firefox]
//                    [--without webgl2|wireframe] [--linger SECONDS]
// Commands on standard input, one reply line each on standard output:
//   size W H          the canvas's box becomes W x H CSS pixels
//   capture FILE      the canvas as the screen shows it, as a binary PPM
//   press CHORD N     N presses and releases ("Left", "shift+w", "Escape")
//   hold CHORD N S    held until the page has had N key presses or S seconds
// Each answers once the page has handled it and drawn two frames since.
//   text SELECTOR     the text of an element of the page, as JSON
//   close             closes the tab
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
// and, on request, a browser without WebGL 2 or one that cannot build the
// wireframe's shaders.
function pageAdditions(without) {
    window.keyPressesSeen = 0;
    window.addEventListener("keydown", () => { window.keyPressesSeen += 1; }, true);
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
        if (without === "webgl2" && type === "webgl2")
            return null;
        const context = getContext.call(this, type, attributes);
        if (without === "wireframe" && context && type === "webgl2") {
            // The wireframe's own vertex shaders, and only they, fail to compile.
            const shaderSource = context.shaderSource.bind(context);
            context.shaderSource = (shader, text) =>
                shaderSource(shader, /triangleCorner0/.test(text) ? `${text}\n#error no lines` : text);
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
