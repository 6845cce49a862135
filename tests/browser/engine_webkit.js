// WebKit, Safari's engine: WebKitGTK's MiniBrowser, worked through
// WebKitWebDriver (W3C WebDriver, spoken with Node's fetch). The engine
// operations drive_page.js uses.
"use strict";

const { execFile, spawn, spawnSync } = require("child_process");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const { crop, decodePng } = require("./png.js");
const { webdriverValue } = require("./keys.js");

const miniBrowser = process.env.TWINFACETS_MINIBROWSER ||
    "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.on("error", reject);
        probe.listen(0, "127.0.0.1", () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function xdotool(...args) {
    return new Promise((resolve, reject) => {
        execFile("xdotool", args, (error, stdout) => (error ? reject(error) : resolve(stdout)));
    });
}

// Now and then MiniBrowser starts but never answers the request for a new
// session (seen after a relaunch at another GDK_SCALE): give it a while,
// then start both again.
const sessionSeconds = 45;

async function launchWebkit(settings) {
    for (let attempt = 1; ; ++attempt) {
        try {
            return await launchWebkitOnce(settings);
        } catch (error) {
            if (attempt >= 3 || error.name !== "TimeoutError")
                throw error;
            settings.log(`no WebKit session after ${sessionSeconds} s: starting it again`);
        }
    }
}

async function launchWebkitOnce({ mode, ratio, log }) {
    if (mode !== "window")
        throw new Error("MiniBrowser runs only with a window");
    // Its caches and data in a folder of its own, gone with it.
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "twinfacets-webkit-"));
    const port = await freePort();
    const driver = spawn(process.env.TWINFACETS_WEBKIT_DRIVER || "WebKitWebDriver",
        [`--port=${port}`, "--host=127.0.0.1"], {
            stdio: ["ignore", "ignore", "pipe"],
            // Without accelerated compositing a frame on llvmpipe costs
            // MiniBrowser less than half the CPU, and the picture is the same.
            env: { ...process.env, GDK_SCALE: String(ratio), WEBKIT_DISABLE_COMPOSITING_MODE: "1",
                   XDG_CACHE_HOME: `${home}/cache`, XDG_DATA_HOME: `${home}/data`,
                   XDG_CONFIG_HOME: `${home}/config` },
        });
    driver.stderr.on("data", (text) => log(`WebKitWebDriver: ${String(text).trim()}`));
    let exited = false;
    const goneCallbacks = [];
    driver.on("exit", (code, signal) => {
        exited = true;
        log(`WebKitWebDriver ended (${signal || code})`);
        for (const callback of goneCallbacks)
            callback();
    });

    // MiniBrowser too, which would outlive its driver.
    function stopDriver() {
        spawnSync("pkill", ["-TERM", "-P", String(driver.pid)]);
        driver.kill();
        fs.rmSync(home, { recursive: true, force: true });
    }

    const base = `http://127.0.0.1:${port}`;
    let session = "";
    async function call(method, where, body, seconds) {
        const response = await fetch(`${base}${where.replace("{session}", session)}`, {
            method, headers: { "content-type": "application/json; charset=utf-8" },
            body: body === undefined ? undefined : JSON.stringify(body),
            signal: seconds ? AbortSignal.timeout(seconds * 1000) : undefined,
        });
        const reply = await response.json();
        if (!response.ok || (reply.value && reply.value.error))
            throw new Error(`${method} ${where}: ${reply.value.error}: ${reply.value.message}`);
        return reply.value;
    }
    for (let tries = 0; ; ++tries) {
        try {
            await call("GET", "/status");
            break;
        } catch (error) {
            if (exited || tries > 200)
                throw new Error(`WebKitWebDriver did not come up: ${error.message}`);
            await pause(25);
        }
    }
    let created;
    try {
        created = await call("POST", "/session", { capabilities: { alwaysMatch: {
            "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
        } } }, sessionSeconds);
    } catch (error) {
        stopDriver();
        throw error;
    }
    session = created.sessionId;
    log(`MiniBrowser ${created.capabilities.browserVersion}, GDK_SCALE=${ratio}`);

    function evaluate(fn, ...args) {
        // A promise the function returns is waited for.
        return call("POST", "/session/{session}/execute/sync", {
            script: `return (${fn}).apply(null, arguments);`, args,
        });
    }
    // The toolbar above the page; the window cannot be narrower than it.
    let chrome = null;
    const refused = { width: 0, height: 0 }; // the largest window sizes it would not take
    const engine = {
        name: "webkit",
        page: null,
        onGone(callback) { goneCallbacks.push(callback); },

        // No script runs before the page's own here: `additions` runs once
        // it has loaded, and cannot take a feature away.
        async open(address, additions, argument) {
            if (argument)
                throw new Error(`MiniBrowser cannot be made to lack ${argument}`);
            await call("POST", "/session/{session}/url", { url: address });
            await evaluate(additions, argument);
            // The address bar keeps the keyboard after navigation: a click
            // on the page takes it.
            await call("POST", "/session/{session}/actions", { actions: [{
                type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
                actions: [{ type: "pointerMove", x: 2, y: 2, origin: "viewport" },
                          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
            }] });
        },
        evaluate,
        async waitFor(fn, timeout, ...args) {
            const deadline = Date.now() + timeout;
            while (!(await evaluate(fn, ...args))) {
                if (Date.now() > deadline)
                    throw new Error(`waiting failed: ${timeout} ms exceeded`);
                await pause(20);
            }
        },
        // The window is sized to give the page this viewport. Below the
        // toolbar's width the page's root is held to the size instead.
        async setViewport(width, height) {
            if (!chrome) {
                const sizes = await evaluate(() => [window.outerWidth - window.innerWidth,
                                                    window.outerHeight - window.innerHeight]);
                chrome = { width: sizes[0], height: sizes[1] };
            }
            await call("POST", "/session/{session}/window/rect",
                       { width: width + chrome.width, height: height + chrome.height });
            const fits = () => evaluate((width, height) =>
                window.innerWidth === width && window.innerHeight === height, width, height);
            let fitted = await fits();
            // No waiting for a window narrower or lower than one that did
            // not come (MiniBrowser keeps room for its toolbar).
            const hopeless = width <= refused.width || height <= refused.height;
            for (let tries = 0; !fitted && !hopeless && tries < 25; ++tries) {
                await pause(20);
                fitted = await fits();
            }
            if (!fitted && !hopeless) {
                const [shownWidth, shownHeight] =
                    await evaluate(() => [window.innerWidth, window.innerHeight]);
                if (shownWidth !== width)
                    refused.width = Math.max(refused.width, width);
                if (shownHeight !== height)
                    refused.height = Math.max(refused.height, height);
            }
            await evaluate((width, height, fitted) => {
                const root = document.documentElement.style;
                root.width = fitted ? "" : `${width}px`;
                root.height = fitted ? "" : `${height}px`;
            }, width, height, fitted);
        },
        // The canvas's own screenshot can show a stale top part: the
        // viewport's is exact. It waits for the page's next rendering,
        // which a page without frames never does.
        screenshotWaitsForFrame: true,
        async screenshot(box) {
            const png = Buffer.from(await call("GET", "/session/{session}/screenshot"), "base64");
            const picture = decodePng(png);
            const scale = picture.width / (await evaluate(() => window.innerWidth));
            return crop(picture, Math.round(box.x * scale), Math.round(box.y * scale),
                        Math.round(box.width * scale), Math.round(box.height * scale));
        },
        async sendKeys(events) {
            await call("POST", "/session/{session}/actions", { actions: [{
                type: "key", id: "keyboard",
                actions: events.map(({ type, key }) => ({
                    type: type === "down" ? "keyDown" : "keyUp", value: webdriverValue(key),
                })),
            }] });
        },
        // WebDriver sends a key down only once however long it is held: a
        // held key is held on the X server, whose repeats MiniBrowser gets
        // as a keyboard's.
        heldKeys: {
            release: null,
            async down(chord) {
                const [window] = (await xdotool("search", "--onlyvisible", "--class", "MiniBrowser"))
                    .split(/\s+/);
                // The release waits, started, for its word: a repeat comes
                // every 40 ms, sooner than a new process would start.
                const release = spawn("sh", ["-c", 'read go && exec xdotool keyup -- "$0"', chord],
                                      { stdio: ["pipe", "ignore", "inherit"] });
                this.release = new Promise((resolve) => release.on("exit", resolve));
                this.release.input = release.stdin;
                await xdotool("windowfocus", window, "keydown", "--", chord);
            },
            async up() {
                this.release.input.end("go\n");
                await this.release;
            },
        },
        address() {
            return call("GET", "/session/{session}/url");
        },
        async blank() {
            await call("POST", "/session/{session}/url", { url: "about:blank" });
        },
        // Its only window closed would end the session: the page goes instead.
        closePage() {
            return engine.blank();
        },
        async close() {
            try {
                await call("DELETE", "/session/{session}");
            } finally {
                stopDriver();
            }
        },
    };
    return engine;
}

module.exports = { launchWebkit };
