// Chromium (the DevTools protocol) and Firefox ESR (WebDriver BiDi), both
// through puppeteer-core: the engine operations drive_page.js uses.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");
const { decodePng } = require("./png.js");
const { webdriverValue } = require("./keys.js");

// Chromium's profiles, made here and removed when this process exits, in
// TMPDIR: what a killed process leaves goes with its run's folder.
const profiles = [];
process.on("exit", () => {
    for (const profile of profiles)
        fs.rmSync(profile, { recursive: true, force: true });
});

function chromiumArguments(mode) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "twinfacets-chromium-"));
    profiles.push(profile);
    const args = [
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--no-first-run", "--disable-quic", "--no-default-browser-check",
        `--user-data-dir=${profile}`,
    ];
    if (process.getuid && process.getuid() === 0)
        args.push("--no-sandbox");
    // The page's size is emulated and its screenshots are of what Chromium
    // draws, not of the screen: a small window makes every frame on
    // llvmpipe a third as costly.
    if (mode === "window")
        args.push("--ozone-platform=x11", "--use-angle=gl", "--ignore-gpu-blocklist",
                  "--window-size=400,300", "--window-position=0,0");
    return args;
}

// Chromium's keypad keys: puppeteer's Numpad4 is the key with NumLock off,
// which the browser reports as an arrow key; X's KP_4 has it on.
function chromiumKeypad(session, code, type) {
    const digit = code.slice("Numpad".length);
    return session.send("Input.dispatchKeyEvent", {
        type: type === "down" ? "keyDown" : "keyUp", key: digit, code,
        windowsVirtualKeyCode: 96 + Number(digit), location: 3,
        text: type === "down" ? digit : undefined,
    });
}

// Firefox: a run of presses (each key down, then up) goes in one BiDi
// command, as `type` sends it; a modifier held over others, by itself.
function firefoxKeys(keyboard, events) {
    const sent = [];
    let presses = "";
    for (let k = 0; k < events.length; ++k) {
        const value = webdriverValue(events[k].key);
        const next = events[k + 1];
        if (events[k].type === "down" && next && next.type === "up" && next.key === events[k].key) {
            presses += value;
            k += 1;
            continue;
        }
        if (presses)
            sent.push(keyboard.type(presses));
        presses = "";
        sent.push(events[k].type === "down" ? keyboard.down(value) : keyboard.up(value));
    }
    if (presses)
        sent.push(keyboard.type(presses));
    return sent;
}

async function launchPuppeteer({ browser: name, mode, ratio, log }) {
    const common = { defaultViewport: null, handleSIGTERM: false, handleSIGINT: false,
                     handleSIGHUP: false };
    let browser;
    if (name === "firefox") {
        // A profile of its own, made by Puppeteer.
        browser = await puppeteer.launch({
            ...common, browser: "firefox", headless: mode !== "window",
            executablePath: process.env.TWINFACETS_FIREFOX || "/usr/bin/firefox-esr",
        });
    } else {
        const args = chromiumArguments(mode);
        log(`chromium ${args.join(" ")}`);
        browser = await puppeteer.launch({
            ...common, headless: mode === "window" ? false : "new", args,
            executablePath: process.env.TWINFACETS_CHROMIUM || "/usr/bin/chromium",
        });
    }
    // The tab the browser opens with goes once the first page is open.
    let initialTabs = await browser.pages();
    let page = null;
    let keypad = null;
    let added = null; // the additions' script in the tab
    const engine = {
        name,
        // The device pixels per CSS pixel of the pages from now on: emulated,
        // so that another ratio needs no new browser.
        setRatio(value) { ratio = value; },
        get page() { return page; },
        onGone(callback) { browser.on("disconnected", callback); },

        // The page loaded afresh in the tab the last one had (a new tab
        // costs a new renderer); `additions` runs before the page's own
        // scripts.
        async open(address, additions, argument) {
            if (!page) {
                page = await browser.newPage();
                for (const old of initialTabs)
                    await old.close({ runBeforeUnload: false });
                initialTabs = [];
                page.on("console", (message) => log(`console: ${message.text()}`));
                page.on("pageerror", (error) => log(`page error: ${error.message}`));
                if (name === "chromium")
                    keypad = await page.createCDPSession();
            }
            if (added)
                await page.removeScriptToEvaluateOnNewDocument(added.identifier);
            added = await page.evaluateOnNewDocument(additions, argument);
            await page.setViewport({ width: 800, height: 800, deviceScaleFactor: ratio });
            await page.goto(address);
        },
        // The address of the page the tab shows ("": none yet).
        address() { return page ? page.url() : ""; },
        evaluate(fn, ...args) { return page.evaluate(fn, ...args); },
        // Polled on a timer: Puppeteer's default polls on the page's frames,
        // which drive_page.js holds back between commands.
        async waitFor(fn, timeout, ...args) {
            await page.waitForFunction(fn, { timeout, polling: 20 }, ...args);
        },
        // `scale`: device pixels per CSS pixel, if not the browser's own.
        async setViewport(width, height, scale) {
            await page.setViewport({ width, height, deviceScaleFactor: scale || ratio });
        },
        // `box` in the viewport's coordinates.
        async screenshot(box) {
            // What the viewport shows as it is: captured beyond it, a page
            // that scrolls (the guide's) is laid out again without its scroll
            // bar first, and moves. Puppeteer still takes the clip in the
            // document's coordinates.
            const clip = await page.evaluate((box) => ({ ...box,
                x: box.x + window.visualViewport.pageLeft, y: box.y + window.visualViewport.pageTop,
            }), box);
            const png = await page.screenshot({
                type: "png", clip, captureBeyondViewport: false,
                // Chromium's faster, lighter compression; BiDi has no such choice.
                ...(name === "chromium" ? { optimizeForSpeed: true } : {}),
            });
            return decodePng(Buffer.from(png));
        },
        // All sent at once and answered in order: the page handles each key
        // as it comes, between frames or not.
        async sendKeys(events) {
            if (name === "firefox") {
                await Promise.all(firefoxKeys(page.keyboard, events));
                return;
            }
            await Promise.all(events.map(({ type, key }) => {
                if (key.startsWith("Numpad"))
                    return chromiumKeypad(keypad, key, type);
                return type === "down" ? page.keyboard.down(key) : page.keyboard.up(key);
            }));
        },
        async blank() {
            if (page)
                await page.goto("about:blank");
        },
        // The browser keeps a blank tab: it may end with its last one.
        async closePage() {
            if (page) {
                initialTabs = [await browser.newPage()];
                await page.close({ runBeforeUnload: false });
            }
            page = null;
            added = null;
        },
        async close() { await browser.close(); },
    };
    return engine;
}

module.exports = { launchPuppeteer };
