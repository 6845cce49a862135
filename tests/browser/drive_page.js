// Stands in for the program's process for the test driver
// (tests/support/browser_driver.cpp): one browser for the whole test
// binary, the page opened afresh for every run of the program. What the
// page's console shows goes to the run's output and error files, and its
// exit status to the run's status file once the page says it ended.
//
// node drive_page.js --site DIR --log FILE [--mode window|headless]
//                    [--browser chromium|firefox|webkit]
// Commands on standard input, one reply line each on standard output:
//   open JSON         a new run: {"out", "err", "status": files; "ratio",
//                     "from": "http"|"file", "without": "webgl2"|
//                     "provoking-vertex"|"wireframe"|"", "linger": seconds, "page": "" or
//                     "NAME/", another page of the site, or the guide's
//                     "guide.html?...", "hash": the address's fragment};
//                     "ready" once the program runs at 800x600 (the guide:
//                     in a window that shows the picture it holds one to
//                     one), or "failed REASON"
//   end               the run is over: its page goes as the next run's comes
//   size W H [RATIO]  the canvas's box becomes W x H CSS pixels (at RATIO
//                     device pixels to one, where the browser allows; the
//                     guide's: held at that size, as a picture's control
//                     holds it); answers with the page's devicePixelRatio
//   capture FILE      the canvas as the screen shows it, as a binary PPM
//   press CHORD N [CHORD N ...]
//                     N presses and releases ("Left", "shift+w", "Escape"),
//                     chord after chord
//   hold CHORD N S    held until the page has had N key presses or S seconds
// Each of these answers once the page has handled it and drawn frames since.
//   text SELECTOR     the text of an element of the page, as JSON
//   attribute SELECTOR NAME
//                     an attribute of an element, as JSON (null: none)
//   active            the id of the element with the page's focus, as JSON
//   close             closes the tab
//   guide             the guide's page: its scroll, focus and live program,
//                     as JSON
//   focus SELECTOR, click SELECTOR, follow SELECTOR (a link), scroll Y,
//   viewport W H, zoom W H ZOOM (a W x H window at that zoom)
//   fit               the guide's: a window just large enough again to show
//                     its live program one to one
//   draws S           the draw calls the page makes in S seconds
//   axe               axe-core's WCAG 2.1 A and AA violations, as JSON
//   scrolled SELECTOR [TOP]
//                     (scrolled to TOP first) an element's scroll and
//                     lines (the console's: the
//                     note of lines left out, the line that says a
//                     shader did not compile), as JSON
// and, on Chromium, those of page_commands.js for the touch controls, the
// layout and keyboard access; in every engine, those of shader_commands.js
// for the shader editor.
//
// A command is one entry of `commands` below. The engines, with the same
// operations each, are engine_puppeteer.js (Chromium, Firefox ESR) and
// engine_webkit.js; `engine.page` is Puppeteer's page where there is one,
// for what only Puppeteer offers (touch, say). keys.js names the keys,
// png.js reads the screenshots.
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");
const { serveFolder } = require("../../web/page/serve.js");
const { chordCodes, chordEvents } = require("./keys.js");

const options = { mode: "headless", browser: "chromium" };
for (let k = 2; k + 1 < process.argv.length; k += 2)
    options[process.argv[k].replace(/^--/, "")] = process.argv[k + 1];

const logFile = fs.openSync(options.log, "a");
function log(text) {
    fs.writeSync(logFile, `${new Date().toISOString()} ${text}\n`);
}

// Where a driver's time goes, by kind, in seconds: with
// TWINFACETS_PAGE_TIMES=FILE each driver adds one JSON line to FILE as it
// ends (its engine, the test binary's arguments, and the seconds and count
// of each kind: "alive" the whole, "commands" all the work asked of it).
const times = {};
const counts = {};
async function timed(kind, work) {
    const start = process.hrtime.bigint();
    counts[kind] = (counts[kind] || 0) + 1;
    try {
        return await work();
    } finally {
        times[kind] = (times[kind] || 0) + Number(process.hrtime.bigint() - start) / 1e9;
    }
}

function saveTimes() {
    const file = process.env.TWINFACETS_PAGE_TIMES;
    if (!file)
        return;
    let parent = "";
    try {
        parent = fs.readFileSync(`/proc/${process.ppid}/cmdline`, "latin1").split("\0").slice(1)
            .join(" ").trim();
    } catch (error) {
        // Not Linux: the engine alone names the driver.
    }
    const seconds = { alive: Math.round(process.uptime() * 100) / 100 };
    for (const kind of Object.keys(times))
        seconds[kind] = Math.round(times[kind] * 100) / 100;
    fs.appendFileSync(file, `${JSON.stringify({ engine: `${options.browser} ${options.mode}`,
                                                parent, seconds, counts })}\n`);
}

function launch(ratio) {
    const settings = { browser: options.browser, mode: options.mode, ratio, log };
    if (options.browser === "webkit")
        return require("./engine_webkit.js").launchWebkit(settings);
    return require("./engine_puppeteer.js").launchPuppeteer(settings);
}

// What the harness adds to the page: a count of the key presses it gets,
// the first frame's size, and, on request, a browser without WebGL 2 or
// WEBGL_provoking_vertex, or one that cannot build the wireframe's shaders.
function pageAdditions(without) {
    // For the touch and layout checks: the drawing buffer's size at the
    // first frame, and, asked for through sessionStorage, a ResizeObserver
    // whose reports come late.
    window.firstFrame = null;
    if (window.WebGL2RenderingContext) {
        const clear = WebGL2RenderingContext.prototype.clearBufferfv;
        WebGL2RenderingContext.prototype.clearBufferfv = function (...args) {
            if (!window.firstFrame)
                window.firstFrame = { width: this.drawingBufferWidth, height: this.drawingBufferHeight };
            return clear.apply(this, args);
        };
    }
    const delay = Number(sessionStorage.getItem("twinfacets-observer-delay") || 0);
    if (delay > 0) {
        const Observer = window.ResizeObserver;
        window.ResizeObserver = function (callback) {
            return new Observer((entries, observer) =>
                setTimeout(() => callback(entries, observer), delay));
        };
    }
    // Frames on demand: the program's loop asks for every frame as ever, but
    // while the harness holds them (between its commands, and as keys go
    // in) none comes, and an idle page costs nothing; on llvmpipe a frame
    // costs more than anything else the tests do. Frames run freely while
    // the page loads, up to the program's first, and for the commands that
    // need them going; one every tenth of a second where only a rendering
    // or a timer is waited for ("trickle").
    const request = window.requestAnimationFrame.bind(window);
    let waiting = new Map();
    let nextId = 1;
    let allowed = Infinity;
    let asked = false;
    const ask = () => {
        if (!asked && allowed > 0 && waiting.size > 0) {
            asked = true;
            request(tick);
        }
    };
    const tick = (time) => {
        asked = false;
        allowed = Math.max(0, allowed - 1);
        const due = waiting;
        waiting = new Map();
        for (const callback of due.values())
            callback(time);
        ask();
    };
    // The page may wrap it in turn (the guide's, which holds frames while
    // its canvas is unseen): `pass` counts the browser's frames, not the
    // page's.
    const frame = (callback) => {
        waiting.set(nextId, callback);
        ask();
        return nextId++;
    };
    window.requestAnimationFrame = frame;
    window.cancelAnimationFrame = (id) => { waiting.delete(id); };
    let trickling = null;
    window.twinfacetsFrames = {
        run() { clearInterval(trickling); allowed = Infinity; ask(); },
        hold() { clearInterval(trickling); allowed = 0; },
        // A frame every tenth of a second, a sixth of the browser's rate:
        // enough for what waits for the page's next rendering (WebKit's
        // screenshot) and for a page that meanwhile only runs its timers.
        trickle() {
            clearInterval(trickling);
            allowed = 1;
            ask();
            trickling = setInterval(() => { allowed = 1; ask(); }, 100);
        },
        // Resolves once `count` frames have been drawn.
        pass(count) {
            allowed += count;
            return new Promise((resolve) => {
                const next = (left) => (left === 0 ? resolve() : frame(() => next(left - 1)));
                next(count);
            });
        },
    };
    window.keyPressesSeen = 0;
    window.keyReleasesSeen = 0;
    window.addEventListener("keydown", () => { window.keyPressesSeen += 1; }, true);
    window.addEventListener("keyup", () => { window.keyReleasesSeen += 1; }, true);
    if (!without)
        return;
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, attributes) {
        if (without === "webgl2" && type === "webgl2")
            return null;
        const context = getContext.call(this, type, attributes);
        if (without === "provoking-vertex" && context && type === "webgl2") {
            const getExtension = context.getExtension.bind(context);
            context.getExtension = (name) =>
                (name === "WEBGL_provoking_vertex" ? null : getExtension(name));
        }
        if (without === "wireframe" && context && type === "webgl2") {
            // The wireframe's own vertex shaders, and only they, fail to compile.
            const shaderSource = context.shaderSource.bind(context);
            context.shaderSource = (shader, text) =>
                shaderSource(shader, /triangleCorner0/.test(text) ? `${text}\n#error no lines` : text);
        }
        return context;
    };
}

let engine = null;
let engineRatio = null;
let served = null; // the address the site is served at, once it is
let server = null;
let run = null; // the run of the program the page now holds
let finishing = false;

async function finish(status) {
    if (finishing)
        return;
    finishing = true;
    log(`finishing with status ${status}`);
    try {
        if (engine)
            await timed("close", () => engine.close());
    } catch (error) {
        log(`closing the browser: ${error.message}`);
    }
    if (server)
        server.close();
    saveTimes();
    process.exit(status);
}

// The run's end as its status file says it: written whole, then renamed.
function reportEnd(theRun, status) {
    if (theRun.reported)
        return;
    theRun.reported = true;
    clearInterval(theRun.watch);
    fs.writeFileSync(`${theRun.status}.part`, `${status}\n`);
    fs.renameSync(`${theRun.status}.part`, theRun.status);
}

// Whether the page has drawn frames since the last key or resize: then a
// capture need not wait for more, each of which costs a browser on
// llvmpipe more than anything else the tests do.
let drawnSinceChange = false;

async function framesPassed(count) {
    await timed("frames",
        () => engine.evaluate((count) => window.twinfacetsFrames.pass(count), count));
    drawnSinceChange = true;
}

// The page's frames run freely ("run"), come one every tenth of a second
// ("trickle") or only when waited for ("hold").
async function frames(how) {
    await engine.evaluate((how) => window.twinfacetsFrames && window.twinfacetsFrames[how](), how);
}

async function canvasBox() {
    return engine.evaluate(() => {
        const box = document.getElementById("canvas").getBoundingClientRect();
        return { x: box.x, y: box.y, width: box.width, height: box.height,
                 panel: window.innerHeight - box.height };
    });
}

// The page as wide as the canvas, and as tall as leaves it `height`: the
// panel under the canvas takes at most half the page (but its padding), so
// for a short canvas the page's height is found by steps, each through the
// last two, or halfway between the nearest too short and too tall. The
// guide's canvas takes the size as a picture's control gives it one, in a
// window that shows it one to one.
async function setSize(width, height, scale) {
    drawnSinceChange = false;
    if (/\.html/.test(run.page || "")) {
        await engine.evaluate((w, h) => {
            holdCanvasSize({ width: w, height: h });
            document.getElementById("view").classList.add("held");
        }, Math.round(width * run.ratio), Math.round(height * run.ratio));
        await fitGuide();
    } else {
        let last = { page: await engine.evaluate(() => window.innerHeight),
                     canvas: (await canvasBox()).height };
        let page = Math.round(height + last.page - last.canvas);
        let [short, tall] = [0, Infinity];
        // An emulated ratio alone is not reported to the page's ResizeObserver
        // (a real one is, through the box's device pixels): a size between.
        if (scale && scale !== await engine.evaluate(() => window.devicePixelRatio)) {
            const before = await engine.evaluate(() => document.getElementById("canvas").width);
            await engine.setViewport(width + 1, page, scale);
            await engine.waitFor((before) => document.getElementById("canvas").width !== before,
                                 10000, before);
        }
        for (let tries = 0; tries < 16; ++tries) {
            await engine.setViewport(width, page, scale);
            const canvas = (await canvasBox()).height;
            if (Math.abs(canvas - height) < 0.5)
                break;
            if (canvas < height)
                short = Math.max(short, page);
            else
                tall = Math.min(tall, page);
            // No canvas at all (the panel's padding fills the page) tells no slope.
            const slope = page === last.page || canvas === 0 || last.canvas === 0 ? 1 :
                (canvas - last.canvas) / (page - last.page);
            last = { page, canvas };
            let next = Math.round(page + (height - canvas) / Math.min(1, Math.max(0.5, slope)));
            if (canvas === 0 || next <= short || next >= tall)
                next = Math.round((short + Math.min(tall, 2 * page + height)) / 2);
            page = Math.max(1, next);
        }
    }
    const drawnAt = (w, h) => {
        const canvas = document.getElementById("canvas");
        return canvas.width === w && canvas.height === h;
    };
    const ratio = await engine.evaluate(() => window.devicePixelRatio);
    await engine.waitFor(drawnAt, 10000, Math.round(width * ratio), Math.round(height * ratio));
    await framesPassed(3);
    return ratio;
}

async function setViewport(width, height) {
    await engine.setViewport(width, height);
    await engine.waitFor((w, h) => window.innerWidth === w && window.innerHeight === h, 10000,
        width, height);
}

// The guide's page (a page of the site, not a folder): a wide window, and
// where the page holds a picture's size, one just large enough that its
// live program shows it one to one. No larger: on llvmpipe the browser's
// every frame costs by the window's size.
const scrollBarRoom = 16;

async function fitGuide() {
    let width = 1000;
    let height = 700;
    for (let tries = 0; tries < 4; ++tries) {
        await setViewport(width, height);
        const short = await engine.evaluate(() => {
            const view = document.getElementById("view");
            const canvas = document.getElementById("canvas");
            const style = getComputedStyle(view);
            const across = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
            const down = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
            const ratio = window.devicePixelRatio || 1;
            return { held: view.classList.contains("held"),
                     width: canvas.width / ratio - (view.clientWidth - across),
                     height: canvas.height / ratio - (view.clientHeight - down) };
        });
        // Room at the right for a scroll bar drawn over the page (WebKit's,
        // for a moment after a scroll), which would cover the canvas's edge.
        short.width += scrollBarRoom;
        if (!short.held || (short.width <= 0 && short.height <= 0))
            return;
        // The live program's panel is 42 % of the window's width.
        width += Math.max(0, Math.ceil(short.width / 0.42) + 2);
        height += Math.max(0, Math.ceil(short.height) + 2);
    }
}

async function capture(file) {
    if (!drawnSinceChange)
        await framesPassed(2);
    const box = await canvasBox();
    const shoot = () => engine.screenshot({ x: Math.round(box.x), y: Math.round(box.y),
                                            width: Math.round(box.width), height: Math.round(box.height) });
    const picture = await timed("screenshot",
        () => (engine.screenshotWaitsForFrame ? withFrames(shoot, "trickle") : shoot()));
    fs.writeFileSync(file, Buffer.concat([
        Buffer.from(`P6\n${picture.width} ${picture.height}\n255\n`), picture.rgb]));
    return `${picture.width} ${picture.height}`;
}

// As a keyboard repeats a held key: after a first delay, a press with
// `repeat` set at a steady rate.
async function hold(chord, presses, seconds) {
    const keys = chordCodes(chord);
    const before = await engine.evaluate(() => window.keyPressesSeen);
    const modifiers = keys.length - 1;
    const seenSoFar = () => engine.evaluate((before) => window.keyPressesSeen - before, before);
    if (engine.heldKeys) {
        const released = await engine.evaluate(() => window.keyReleasesSeen);
        const deadline = Date.now() + seconds * 1000;
        await engine.heldKeys.down(chord);
        while (Date.now() < deadline && (await seenSoFar()) < modifiers + presses)
            await new Promise((resolve) => setTimeout(resolve, 10));
        await engine.heldKeys.up(chord);
        // The release comes after every repeat: once the page has it, the
        // count is complete.
        await engine.waitFor((released) => window.keyReleasesSeen > released, 5000, released);
        return (await seenSoFar()) - modifiers;
    }
    await engine.sendKeys(keys.map((key) => ({ type: "down", key })));
    const deadline = Date.now() + seconds * 1000;
    await new Promise((resolve) => setTimeout(resolve, 500));
    while (Date.now() < deadline && (await seenSoFar()) < modifiers + presses) {
        await engine.sendKeys([{ type: "down", key: keys[keys.length - 1] }]);
        await new Promise((resolve) => setTimeout(resolve, 33));
    }
    await engine.sendKeys(keys.slice().reverse().map((key) => ({ type: "up", key })));
    return (await seenSoFar()) - modifiers;
}

// The page's console text into the files that stand for the program's
// standard output and error; its exit status once it has one.
async function copyConsole(theRun) {
    const text = await engine.evaluate(() => {
        const lines = (stream) => Array.from(document.querySelectorAll(`#console span.${stream}`))
            .map((line) => line.textContent).join("");
        // null, not undefined, which WebDriver's JSON cannot carry.
        const exit = document.body.dataset.exitStatus;
        return { out: lines("out"), err: lines("err"), exit: exit === undefined ? null : exit };
    });
    if (theRun !== run)
        return;
    for (const stream of ["out", "err"]) {
        if (text[stream] !== theRun.written[stream]) {
            fs.writeFileSync(theRun[stream], text[stream]);
            theRun.written[stream] = text[stream];
        }
    }
    if (text.exit === null || theRun.ending)
        return;
    theRun.ending = true;
    // Lingering, the page still answers commands.
    const status = text.exit === "abort" ? 134 : Number(text.exit) & 0xff;
    setTimeout(() => reportEnd(theRun, status), theRun.linger * 1000);
}

// The page's address; `page`, another page of the site ("NAME/"): one of
// the guide's edits.
async function address(from, page) {
    if (from === "file")
        return `file://${path.resolve(options.site)}/${page}index.html`;
    if (!served) {
        served = await new Promise((resolve, reject) => {
            server = serveFolder(options.site, 0, (_, at) => resolve(at));
            server.on("error", reject);
        });
    }
    return served + page;
}

async function open(settings) {
    const ratio = Number(settings.ratio || 1);
    // Another ratio: the browser's own where it can set it (MiniBrowser's is
    // fixed as it starts), or a new browser.
    if (engine && engineRatio !== ratio && engine.setRatio) {
        engine.setRatio(ratio);
        engineRatio = ratio;
    }
    if (engine && engineRatio !== ratio) {
        const old = engine;
        engine = null;
        await old.close();
    }
    if (!engine) {
        const launched = await timed("launch", () => launch(ratio));
        engine = launched;
        engineRatio = ratio;
        launched.onGone(() => {
            if (finishing || launched !== engine)
                return;
            log("the browser went away");
            if (run)
                reportEnd(run, 125);
            process.exit(125);
        });
    }
    run = { ...settings, ratio, linger: Number(settings.linger || 0), written: { out: null, err: null } };
    drawnSinceChange = false;
    const at = await address(settings.from, settings.page || "") + (settings.hash || "");
    log(`${options.browser} (${options.mode}): ${at}`);
    // The last run's page goes as this one loads; by way of about:blank
    // where the address differs only after "#", which would just scroll it.
    const last = (await engine.address()).split("#")[0];
    if (at.includes("#") && at.split("#")[0] === last)
        await engine.blank();
    await timed("load", () => engine.open(at, pageAdditions, settings.without || ""));
    // Running (the program's loop has started), ended, or no WebGL 2.
    await engine.waitFor(() => document.body.dataset.exitStatus !== undefined ||
        document.body.dataset.noWebgl2 !== undefined || document.body.dataset.running !== undefined,
    30000);
    const running = await engine.evaluate(() => document.body.dataset.running !== undefined &&
        document.body.dataset.exitStatus === undefined);
    // Frames as the browser gives them up to the program's first (the next
    // after its start); then held while the window takes its size, which the
    // canvas follows without them. (A page that went on to another, as an
    // old link does, has the additions only where the engine adds them
    // before the page's own scripts.)
    if (running) {
        await engine.evaluate(() => window.twinfacetsFrames && window.twinfacetsFrames.pass(1));
        await frames("hold");
    }
    if (running && /\.html/.test(settings.page || ""))
        await timed("fit", fitGuide);
    else if (running)
        await timed("size", () => setSize(800, 600));
    const theRun = run;
    await copyConsole(theRun);
    await frames("hold");
    // Watched for its end; what it printed is also copied before every reply.
    theRun.watch = setInterval(() => {
        copyConsole(theRun).catch((error) => log(`watching the page: ${error.message}`));
    }, 100);
}

// The commands of a run, by name: each takes the command's words after its
// name and gives the text after "ok" in the reply.
const commands = {
    async size([width, height, scale]) {
        return String(await setSize(Number(width), Number(height), scale && Number(scale)));
    },
    capture([file]) {
        return capture(file);
    },
    async press(words) {
        drawnSinceChange = false;
        const events = [];
        for (let k = 0; k < words.length; k += 2)
            events.push(...chordEvents(words[k], Number(words[k + 1] || 1)));
        await engine.sendKeys(events);
        await framesPassed(2);
    },
    async hold([chord, presses, seconds]) {
        drawnSinceChange = false;
        const seen = await hold(chord, Number(presses), Number(seconds));
        await framesPassed(2);
        return String(seen);
    },
    async text([selector]) {
        return JSON.stringify(await engine.evaluate(
            (selector) => document.querySelector(selector).textContent, selector));
    },
    // document.activeElement: WebKit's :focus needs the window's focus too.
    async active() {
        return JSON.stringify(await engine.evaluate(() =>
            (document.activeElement ? document.activeElement.id : "")));
    },
    async attribute([selector, name]) {
        return JSON.stringify(await engine.evaluate((selector, name) =>
            document.querySelector(selector).getAttribute(name), selector, name));
    },
    async close() {
        await engine.closePage();
        run.closed = true;
    },
    // The guide's page: where it is scrolled, which element has the focus,
    // the picture whose state the live program shows, whether it draws,
    // what the panel says runs, and when the document was loaded.
    async guide() {
        return JSON.stringify(await engine.evaluate(() => ({
            scrollY: Math.round(window.scrollY),
            focused: document.activeElement ? document.activeElement.id : "",
            shown: document.body.dataset.shown || "",
            drawing: document.body.dataset.drawing || "",
            running: document.getElementById("running-what").textContent,
            // The first control in what follows the live program.
            above: (() => {
                const next = document.getElementById("live").nextElementSibling;
                if (!next || next.id === "text")
                    return next ? "text" : "";
                const control = next.matches("p.run") ? next : next.querySelector("a.show");
                return control ? control.id : next.tagName.toLowerCase();
            })(),
            loadedAt: performance.timeOrigin,
        })));
    },
    async focus([selector]) {
        await engine.evaluate((selector) => document.querySelector(selector).focus(), selector);
    },
    // A click on a control that acts in the page.
    async click([selector]) {
        drawnSinceChange = false;
        await engine.evaluate((selector) => document.querySelector(selector).click(), selector);
        await framesPassed(2);
    },
    // A link followed, and the page it leads to running.
    async follow([selector]) {
        drawnSinceChange = false;
        const before = await engine.evaluate((selector) => {
            const href = document.querySelector(selector).href;
            setTimeout(() => { window.location.href = href; }, 0);
            return performance.timeOrigin;
        }, selector);
        const loaded = () => engine.evaluate((before) => performance.timeOrigin !== before &&
            document.body !== null && document.body.dataset.running !== undefined, before);
        const deadline = Date.now() + 30000;
        for (;;) {
            // The old page's context goes away under a question put to it.
            if (await loaded().catch(() => false))
                break;
            if (Date.now() > deadline)
                throw new Error(`${selector}: the page it leads to did not start the program`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        await frames("hold");
    },
    // What axe-core finds against WCAG 2.1 A and AA on the page as it is:
    // one "RULE NODES" a violation, joined by commas; "" for none.
    async axe() {
        await engine.evaluate(fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));
        return JSON.stringify(await engine.evaluate(() => window.axe.run(document, {
            runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
        }).then((result) => result.violations.map((violation) =>
            `${violation.id} ${violation.nodes.map((node) => node.target.join(" ")).join(" ")}`)
            .join(", "))));
    },
    // An element's scroll: where it is, how far it goes, how much shows,
    // and of the console, which lines: the first in sight, those that say
    // a shader did not compile, and how many were left out.
    async scrolled([selector, top]) {
        return JSON.stringify(await engine.evaluate((selector, top) => {
            const element = document.querySelector(selector);
            if (top !== null)
                element.scrollTop = top;
            const lines = Array.from(element.children, (line) => line.textContent);
            const gap = element.querySelector(".gap");
            const viewTop = element.getBoundingClientRect().top;
            const compileErrors = [];
            lines.forEach((line, k) => {
                if (/compilation failed/.test(line))
                    compileErrors.push(k);
            });
            return { top: Math.round(element.scrollTop), height: element.scrollHeight,
                     shown: element.clientHeight, lines: lines.length,
                     gap: gap ? gap.textContent.trim() : "",
                     leftOut: Array.from(element.querySelectorAll(".gap"), (note) =>
                         Number(/[0-9]+/.exec(note.textContent)[0])).reduce((a, b) => a + b, 0),
                     compileErrorAt: compileErrors.length ? compileErrors[0] : -1,
                     lastCompileErrorAt: compileErrors.length ? compileErrors[compileErrors.length - 1] : -1,
                     firstShown: Array.from(element.children).findIndex((line) =>
                         line.getBoundingClientRect().bottom > viewTop + 1) };
        }, selector, top === undefined ? null : Number(top)));
    },
    async scroll([y]) {
        await engine.evaluate((y) => window.scrollTo(0, y), Number(y));
    },
    // The guide's page: the window made just large enough again to show the
    // live program one to one, as it holds its canvas now.
    async fit() {
        drawnSinceChange = false;
        await fitGuide();
        await framesPassed(2);
    },
    async viewport([width, height]) {
        drawnSinceChange = false;
        await setViewport(Number(width), Number(height));
    },
    // A W x H window at ZOOM (2 for 200 %), as the browser's zoom makes it:
    // the CSS viewport divided by the zoom, the device pixels per CSS pixel
    // multiplied by it. MiniBrowser's ratio is fixed as it starts: there
    // only the viewport changes. Answers with the ratio the page has.
    async zoom([width, height, zoom]) {
        drawnSinceChange = false;
        const [w, h] = [Math.round(width / zoom), Math.round(height / zoom)];
        await engine.setViewport(w, h, run.ratio * Number(zoom));
        // Once the drawing buffer has followed the box and the ratio.
        await engine.waitFor(() => {
            const canvas = document.getElementById("canvas");
            const box = canvas.getBoundingClientRect();
            const ratio = window.devicePixelRatio;
            return Math.abs(canvas.width - box.width * ratio) <= 1 &&
                Math.abs(canvas.height - box.height * ratio) <= 1;
        }, 10000);
        await framesPassed(2);
        return String(await engine.evaluate(() => window.devicePixelRatio));
    },
    // How many draw calls the page made in `seconds` with frames running.
    async draws([seconds]) {
        return String(await engine.evaluate((seconds) => new Promise((resolve) => {
            const prototype = WebGL2RenderingContext.prototype;
            const draw = prototype.drawArrays;
            let count = 0;
            prototype.drawArrays = function (...args) {
                count += 1;
                return draw.apply(this, args);
            };
            setTimeout(() => {
                prototype.drawArrays = draw;
                resolve(count);
            }, seconds * 1000);
        }), Number(seconds)));
    },
};

// What runs with the page's frames going, as a browser gives them: a held
// key, a resize, a finger. Keys pressed go in between frames as ever; the
// frames that show them are waited for.
const framesWanted = new Set(["size", "hold", "draws", "viewport", "zoom", "fit"]);

async function withFrames(command, how = "run") {
    await frames(how);
    try {
        return await command();
    } finally {
        if (run && !run.closed)
            await frames("hold");
    }
}

// The touch, layout and keyboard-access commands (page_commands.js).
const pageCommands = require("./page_commands.js").pageCommands(() => engine, framesPassed);
// The shader editor's (shader_commands.js).
Object.assign(commands, require("./shader_commands.js").shaderCommands(() => engine, framesPassed));

async function handle(line) {
    const [name, ...words] = line.trim().split(/\s+/);
    if (name === "open") {
        try {
            await timed("open", () => open(JSON.parse(line.trim().slice(name.length))));
            return "ready";
        } catch (error) {
            log(`opening the page: ${error.stack}`);
            return `failed ${error.message.split("\n")[0]}`;
        }
    }
    // The page stays, its frames held, until the next run's replaces it: a
    // load straight from it costs Chromium half the CPU of one by way of
    // about:blank.
    if (name === "end") {
        if (run) {
            clearInterval(run.watch);
            run.reported = true;
        }
        run = null;
        return "ok";
    }
    if (!commands[name] && !pageCommands[name])
        return `error unknown command ${name}`;
    if (!run || run.closed)
        return "error the page is closed";
    if (pageCommands[name]) {
        drawnSinceChange = false;
        const reply = await withFrames(() => pageCommands[name](...words));
        if (!run.closed)
            await copyConsole(run);
        return reply;
    }
    const command = () => commands[name](words);
    const result = await (framesWanted.has(name) ? withFrames(command) : command());
    // What the page printed meanwhile is in the files before the reply.
    if (!run.closed)
        await copyConsole(run);
    return result === undefined ? "ok" : `ok ${result}`;
}

function main() {
    let queue = Promise.resolve();
    const input = readline.createInterface({ input: process.stdin });
    input.on("line", (line) => {
        queue = queue.then(async () => {
            let reply;
            try {
                reply = await timed("commands", () => handle(line));
            } catch (error) {
                reply = `error ${error.message.split("\n")[0]}`;
            }
            log(`${line} -> ${reply}`);
            process.stdout.write(`${reply}\n`);
        });
    });
    // The test binary has ended: so does its browser.
    input.on("close", () => queue.then(() => finish(0)));
    process.on("SIGTERM", () => finish(143));
}

main();
