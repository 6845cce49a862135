// The commands for the page's touch controls, layout and keyboard access,
// on Chromium only (Puppeteer's page and the DevTools protocol):
//   device W H R      a phone or tablet: W x H CSS pixels, ratio R, touch
//   tap SELECTOR N    N taps on an element
//   touch SELECTOR S END
//                     a finger held on an element for S seconds, then lifted
//                     (END "lift"), cancelled by the system ("cancel"), slid
//                     off it ("slide"), hidden by another tab ("hide") or
//                     left for another window ("blur"), and then lifted
//                     after the count
//   drag X Y DX DY N END
//                     a finger from (X, Y) in the canvas, DX DY CSS pixels in
//                     N moves; then "lift", "cancel" or "leave" (on out of the
//                     canvas by as much again, then lifted)
// These reply with the key presses the page had meanwhile, and those in
// the 0.6 s after the finger went ("ok DURING AFTER").
//   layout            what overflows, the smallest text, the canvas's box,
//                     what the keyboard cannot bring into sight (any engine)
//   roles             the accessibility tree, "role: name" a line, as JSON
//   focused           the focused element: id, tag, and whether its focus
//                     is drawn
//   reload [MS]       loads the page again (its ResizeObserver's reports
//                     MS late); "load" then tells what that load did
//   load              the first frame's size, failed requests, warnings
//   layoutkey KEY CODE KEYCODE
//                     a press and release of the key at CODE ("KeyX") that
//                     gives KEY ("ö") with the legacy KEYCODE, as the
//                     browser reports it on that keyboard layout
// Each answers with its whole reply line.
"use strict";

const { spawnSync } = require("child_process");

let page = () => null;
let evaluate = async () => null; // in the page, in any engine
let framesPassed = async () => {};


// Requests that failed and warnings printed since the last load.
let loadRecord = { failed: [], warnings: [] };

// Each run has a page of its own: its loads are watched from its first
// command here on.
const watched = new WeakSet();

function watchLoads() {
    if (watched.has(page()))
        return;
    watched.add(page());
    page().on("response", (response) => {
        if (response.status() >= 400)
            loadRecord.failed.push(`${response.status()} ${response.url()}`);
    });
    page().on("requestfailed", (request) => loadRecord.failed.push(`failed ${request.url()}`));
    page().on("console", (message) => {
        if (message.type() === "warn" || message.type() === "warning" || message.type() === "error")
            loadRecord.warnings.push(message.text());
    });
}

async function untilRunning() {
    await page().waitForFunction(() => /^Running/.test(document.getElementById("status").textContent),
                               { timeout: 30000 });
}

async function pressesSeen() {
    return page().evaluate(() => window.keyPressesSeen);
}

const pause = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

async function centreOf(selector) {
    return page().$eval(selector, (element) => {
        const box = element.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2, width: box.width,
                 height: box.height, left: box.x, top: box.y };
    });
}

// One finger, through the DevTools protocol: Puppeteer's touchscreen has no
// cancel, and a cancel must come through the session that started the touch.
const touchSessions = new WeakMap();

async function touchEvent(type, at) {
    if (!touchSessions.has(page()))
        touchSessions.set(page(), await page().createCDPSession());
    await touchSessions.get(page()).send("Input.dispatchTouchEvent", {
        type, touchPoints: at ? [{ x: at.x, y: at.y, id: 1 }] : [],
    });
}

// Key presses meanwhile, and in the 0.6 s after: those must be none. A
// held control repeats on a timer, not on frames, so the page draws only a
// few meanwhile.
async function countPresses(action, afterwards) {
    const before = await pressesSeen();
    await action();
    const during = (await pressesSeen()) - before;
    await evaluate(() => window.twinfacetsFrames.trickle());
    await pause(0.6);
    await evaluate(() => window.twinfacetsFrames.run());
    await framesPassed(2);
    const after = (await pressesSeen()) - before - during;
    if (afterwards)
        await afterwards();
    return `ok ${during} ${after}`;
}

// "lift"; "cancel": the system takes the touch away (a call, a gesture of
// its own); "leave": on to `away`, then lifted. The finger stays down, to be
// lifted only after the count, with "slide" (on to `away`), "hide"
// (another tab over the page for a moment) and "blur" (another window takes
// the focus for a moment, the page still in sight).
const liftedAfterTheCount = ["slide", "hide", "blur"];

// The X focus given to the root window, as a click on the desktop beside
// the browser gives it: the page, still in sight, must hear "blur".
async function focusElsewhere() {
    await page().evaluate(() => {
        window.twinfacetsBlurred = new Promise((resolve) => {
            window.addEventListener("blur", () => resolve(document.visibilityState), { once: true });
            setTimeout(() => resolve("no blur"), 2000);
        });
    });
    const root = spawnSync("xdotool", ["search", "--maxdepth", "0", "--name", ""], { encoding: "utf8" });
    const focused = root.status === 0 &&
        spawnSync("xdotool", ["windowfocus", root.stdout.trim()]).status === 0;
    const heard = await page().evaluate(() => window.twinfacetsBlurred);
    await page().bringToFront();
    if (!focused || heard !== "visible")
        throw new Error(`the focus did not leave the page in sight (${focused ? heard : "no xdotool"})`);
}

async function finishTouch(end, away) {
    if (end === "blur") {
        await focusElsewhere();
    } else if (end === "hide") {
        const other = await page().browser().newPage();
        await pause(0.3);
        await page().bringToFront();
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
        await page().setViewport({ width: Number(width), height: Number(height),
                                 deviceScaleFactor: Number(ratio), isMobile: true, hasTouch: true });
        await untilRunning();
        await page().waitForFunction(() => {
            const canvas = document.getElementById("canvas");
            const box = canvas.getBoundingClientRect();
            const ratio = window.devicePixelRatio;
            return Math.abs(canvas.width - box.width * ratio) <= 1 &&
                Math.abs(canvas.height - box.height * ratio) <= 1;
        }, { timeout: 10000 });
        await framesPassed(3);
        return page().evaluate(() => {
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
    // In every engine: what overflows or is cut off (the guide's code and
    // tables, laid out in two dimensions, scroll across in their own
    // boxes), the smallest text, the canvas's box and drawing buffer, and
    // the focusable elements that cannot be brought into sight (each
    // focused, as Tab does, then looked for where it shows).
    async layout() {
        const report = await evaluate(() => {
            const width = document.documentElement.clientWidth;
            const overflowing = [];
            const clipped = [];
            const unreachable = [];
            let smallestText = Infinity;
            const describe = (element) => element.id ? `#${element.id}` :
                `${element.tagName.toLowerCase()} "${element.textContent.trim().slice(0, 30)}"`;
            // Inside a closed <details> (but for its summary): not shown.
            const shut = (element) =>
                !!element.closest("details:not([open])") && !element.closest("summary");
            for (const element of document.querySelectorAll("body *")) {
                const style = getComputedStyle(element);
                const box = element.getBoundingClientRect();
                // Out of sight on purpose (clipped to a pixel) is no fault.
                if (style.display === "none" || style.visibility === "hidden" ||
                    box.width === 0 || element.closest("h1, noscript, script") || shut(element) ||
                    style.clipPath !== "none")
                    continue;
                const twoDimensional = element.closest("#text pre, #text table");
                if ((box.left < -0.5 || box.right > width + 0.5) &&
                    !(twoDimensional && twoDimensional !== element))
                    overflowing.push(`${describe(element)} from ${box.left} to ${box.right}`);
                if (element.scrollWidth > element.clientWidth + 1 && style.overflowX !== "visible" &&
                    !twoDimensional)
                    clipped.push(`${describe(element)}: ${element.scrollWidth} px in ${element.clientWidth}`);
                const ownText = Array.from(element.childNodes).some((node) =>
                    node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== "");
                if (ownText)
                    smallestText = Math.min(smallestText, parseFloat(style.fontSize));
            }
            const focused = document.activeElement;
            const scrolled = [window.scrollX, window.scrollY];
            const focusable = "a[href], button, summary, [tabindex]:not([tabindex='-1'])";
            for (const element of document.querySelectorAll(focusable)) {
                if (element.getClientRects().length === 0 || shut(element))
                    continue;
                // As a browser shows what Tab focuses (WebKit's focus()
                // alone does not scroll).
                element.focus();
                element.scrollIntoView({ block: "nearest", inline: "nearest" });
                // Shown only with :focus, which a window without the
                // system's focus (WebKit's, at times) does not give.
                if (!document.hasFocus() && getComputedStyle(element).clipPath !== "none")
                    continue;
                // Where its first box shows through the window and every
                // box that scrolls round it, a little way in.
                const shown = element.getClientRects()[0].toJSON();
                const clip = (box) => {
                    shown.left = Math.max(shown.left, box.left);
                    shown.top = Math.max(shown.top, box.top);
                    shown.right = Math.min(shown.right, box.right);
                    shown.bottom = Math.min(shown.bottom, box.bottom);
                };
                clip({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight });
                for (let box = element.parentElement; box; box = box.parentElement) {
                    if (getComputedStyle(box).overflowY !== "visible")
                        clip(box.getBoundingClientRect());
                }
                const x = shown.left + Math.min((shown.right - shown.left) / 2, 10);
                const y = shown.top + Math.min((shown.bottom - shown.top) / 2, 10);
                const hit = x > shown.left && y > shown.top ? document.elementFromPoint(x, y) : null;
                if (!hit || !element.contains(hit))
                    unreachable.push(`${describe(element)} at ${Math.round(x)},${Math.round(y)}` +
                                     ` (${hit ? describe(hit) : "nothing"} there)`);
            }
            focused.focus();
            window.scrollTo(...scrolled);
            const canvas = document.getElementById("canvas");
            const box = canvas.getBoundingClientRect();
            return {
                pageWidth: document.documentElement.scrollWidth, viewportWidth: width,
                viewportHeight: document.documentElement.clientHeight,
                overflowing, clipped, unreachable, smallestText,
                boxWidth: box.width, boxHeight: box.height, boxTop: box.top,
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
        walk(await page().accessibility.snapshot({ interestingOnly: false }));
        return `ok ${JSON.stringify(lines.join("\n"))}`;
    },
    async focused() {
        return `ok ${await page().evaluate(() => {
            const element = document.activeElement;
            const style = getComputedStyle(element);
            const drawn = element.matches(":focus-visible") && style.outlineStyle !== "none" &&
                parseFloat(style.outlineWidth) >= 2;
            return `${element.id || "-"} ${element.tagName.toLowerCase()} ${drawn ? "drawn" : "hidden"}`;
        })}`;
    },
    async reload(delay) {
        await page().evaluate((delay) => sessionStorage.setItem("twinfacets-observer-delay", delay),
                            String(delay || 0));
        loadRecord = { failed: [], warnings: [] };
        await page().reload();
        await untilRunning();
        await framesPassed(3);
        return "ok";
    },
    async layoutkey(key, code, keyCode) {
        const session = await page().target().createCDPSession();
        for (const type of ["keyDown", "keyUp"])
            await session.send("Input.dispatchKeyEvent", {
                type, key, code, windowsVirtualKeyCode: Number(keyCode),
                text: type === "keyDown" ? key : undefined,
            });
        await session.detach();
        await framesPassed(3);
        return "ok";
    },
    async load() {
        const frames = await page().evaluate(() => {
            const canvas = document.getElementById("canvas");
            const first = window.firstFrame || { width: 0, height: 0 };
            return { firstWidth: first.width, firstHeight: first.height,
                     canvasWidth: canvas.width, canvasHeight: canvas.height };
        });
        return `ok ${JSON.stringify({ ...frames, ...loadRecord })}`;
    },
};

// engine: drive_page.js's engine, whose `page` is Puppeteer's; framesPassed:
// its wait for frames drawn.
function pageCommands(engine, waitForFrames) {
    page = () => engine().page;
    evaluate = (fn) => engine().evaluate(fn);
    framesPassed = waitForFrames;
    const commands = {};
    for (const [name, command] of Object.entries(touchCommands)) {
        commands[name] = async (...words) => {
            if (name === "layout")
                return command(...words);
            if (!page())
                return "error these commands need Chromium";
            watchLoads();
            return command(...words);
        };
    }
    return commands;
}

module.exports = { pageCommands };
