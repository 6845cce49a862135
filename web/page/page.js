// The page around the program: the canvas's size, the console text, what the
// page says when the program ends or cannot run, starting it again, the
// on-screen keys of a touch screen, and what a screen reader hears. The
// program itself is twinfacets.js, loaded only where WebGL 2 exists, once
// the canvas's size is known.
"use strict";

// A page that carries the program beside something else (the guide) says,
// before this script: which build to run, whether the canvas takes the focus
// at the start, and what to do once it runs.
var pageOptions = window.programOptions || {};
var canvas = document.getElementById("canvas");
var view = document.getElementById("view");
var consoleText = document.getElementById("console");
var statusText = document.getElementById("status");
// A run started again gets a canvas of its own: the last run's canvas and
// its WebGL context keep what that run left (culling on, the canvas turned
// over for the wireframe), which a new run takes to be the start's.
var pristineCanvas = canvas.cloneNode(false);

function say(text, problem) {
    statusText.textContent = text;
    statusText.classList.toggle("problem", !!problem);
}

// What this script adds to the page, on the program's page and the guide's
// alike: the sentence for a screen reader, shown to no one (the picture
// shows it), Start again, and keys that look as disabled as they are.
var pageStyle = document.createElement("style");
pageStyle.textContent =
    "#announced { position: absolute; width: 1px; height: 1px; overflow: hidden; " +
    "clip-path: inset(50%); white-space: nowrap; margin: 0; }\n" +
    "#again { align-self: flex-start; margin: 0 0 0.4em; font: inherit; }\n" +
    ".guide #again { margin: 0 13px 6px; }\n" +
    "#controls button:disabled { color: #999; border-color: #666; background: #333; }\n";
document.head.appendChild(pageStyle);

// What the switches did, said to a screen reader.
var announcer = document.createElement("p");
announcer.id = "announced";
announcer.setAttribute("aria-live", "polite");
statusText.insertAdjacentElement("afterend", announcer);

function announce(text) {
    announcer.textContent = text;
}

// After X or Escape, or an error: the program again, in this document, as
// it starts.
var againButton = document.createElement("button");
againButton.type = "button";
againButton.id = "again";
againButton.hidden = true;
againButton.textContent = "Start again";
announcer.insertAdjacentElement("afterend", againButton);

// One line of the program's standard output ("out") or error ("err"). A
// program that fails in every frame prints a line a frame: the console keeps
// its first lines, where the compiler's messages are, the first lines of
// each rebuild of the shaders too, and its last, says how many it left out
// where, and follows new lines only while the reader is at its end.
var consoleHead = 100;
var consoleTail = 100;
var linesToKeep = consoleHead;
var linesToDrop = []; // the lines not kept, oldest first
var consoleFollows = true;
// A line held at the top (a rebuild's first) until the reader scrolls.
var consoleHeldLine = null;

// Where the console last put itself at its end: the event of that scroll
// comes later, and must not undo a reader's scroll key pressed meanwhile.
var consoleEnd = -1;

function scrollConsoleToEnd() {
    consoleText.scrollTop = consoleText.scrollHeight;
    consoleEnd = consoleText.scrollTop;
}

consoleText.addEventListener("scroll", function () {
    if (consoleHeldLine || consoleText.scrollTop === consoleEnd)
        return;
    consoleEnd = -1;
    consoleFollows = consoleText.scrollHeight - consoleText.scrollTop -
        consoleText.clientHeight < 2;
});
// A reader's own scroll stops the following at once, before the smooth
// scroll it starts has moved.
function readerScrolls() {
    consoleFollows = false;
    consoleHeldLine = null;
}
var scrollKeys = ["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", " "];
consoleText.addEventListener("keydown", function (event) {
    if (scrollKeys.indexOf(event.key) >= 0)
        readerScrolls();
});
["wheel", "touchstart"].forEach(function (type) {
    consoleText.addEventListener(type, readerScrolls, { passive: true });
});

function clearConsole() {
    consoleText.textContent = "";
    linesToKeep = consoleHead;
    linesToDrop = [];
    consoleHeldLine = null;
    consoleFollows = true;
    consoleEnd = -1;
}

function showHeldLine() {
    consoleText.scrollTop += consoleHeldLine.getBoundingClientRect().top -
        consoleText.getBoundingClientRect().top;
}

// `line` at the console's top from now on, the lines after it coming
// below; null: the console follows its end again.
function holdConsoleAt(line) {
    consoleHeldLine = line;
    consoleFollows = !line;
    if (line)
        showHeldLine();
    else
        scrollConsoleToEnd();
}

// A line goes, and the note of lines left out in its place counts it.
function leaveOut(line) {
    var gap = line.previousSibling && line.previousSibling.className === "gap" ?
        line.previousSibling : null;
    var after = line.nextSibling && line.nextSibling.className === "gap" ? line.nextSibling : null;
    if (!gap) {
        gap = document.createElement("span");
        gap.className = "gap";
        gap.dataset.count = "0";
        consoleText.insertBefore(gap, line);
    }
    var count = Number(gap.dataset.count) + 1;
    consoleText.removeChild(line);
    if (after) {
        count += Number(after.dataset.count);
        consoleText.removeChild(after);
    }
    gap.dataset.count = String(count);
    gap.textContent = "… " + count + (count === 1 ? " line" : " lines") + " left out …\n";
}

// The lines from here on are kept as the first ones are: a rebuild's
// messages.
function keepNextLines() {
    linesToKeep = consoleHead;
}

function printLine(stream, text) {
    var line = document.createElement("span");
    line.className = stream;
    line.textContent = text + "\n";
    consoleText.appendChild(line);
    if (linesToKeep > 0)
        --linesToKeep;
    else
        linesToDrop.push(line);
    if (linesToDrop.length > consoleTail)
        leaveOut(linesToDrop.shift());
    if (consoleHeldLine)
        showHeldLine();
    else if (consoleFollows)
        scrollConsoleToEnd();
}

// The drawing buffer gets the box's size in device pixels, so that the
// picture is sharp at any devicePixelRatio; the program hears of it as a
// framebuffer size event and keeps the scene centred and undistorted.
var boxPixels = null;
// A size held whatever the box's (a picture's, in the guide), from the
// start where the page says so; null: the box's.
var heldPixels = pageOptions.size || null;

function applyCanvasSize() {
    var size = heldPixels || boxPixels;
    if (!size || !Module.setCanvasSize)
        return;
    if (canvas.width !== size.width || canvas.height !== size.height)
        Module.setCanvasSize(size.width, size.height);
}

function holdCanvasSize(size) {
    heldPixels = size;
    applyCanvasSize();
}

// The browser's own count of device pixels is exact where the box does not
// lie on whole ones; under an emulated ratio Chromium's ignores the ratio, so
// it is taken only where it agrees with devicePixelRatio.
function measureBox(entry) {
    var ratio = window.devicePixelRatio || 1;
    var width = entry.contentRect.width * ratio;
    var height = entry.contentRect.height * ratio;
    var exact = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    if (exact && Math.abs(exact.inlineSize - width) <= 1 && Math.abs(exact.blockSize - height) <= 1)
        return { width: exact.inlineSize, height: exact.blockSize };
    return { width: Math.round(width), height: Math.round(height) };
}

// Run once each run of the program has started, or has ended: the page's
// other scripts (the shader editor) add theirs.
var programStarts = [];
var programEnds = [];

function programGone(status, text) {
    document.body.dataset.exitStatus = String(status);
    programRunning = false;
    releaseAll();
    followProgram();
    say(text, status !== 0);
    var focused = document.activeElement;
    againButton.hidden = false;
    // The focus was on what no longer works: it goes to what does.
    if (!focused || focused === document.body || focused === canvas ||
        focused.closest("#controls"))
        againButton.focus({ preventScroll: true });
    programEnds.forEach(function (ended) { ended(); });
}

function programEnded(status) {
    programGone(status, "The program has ended (exit status " + status + "). Start again " +
        "runs it afresh, as it starts.");
}

// Keys typed into a text on the page (the shader editor's, marked
// data-text-keys) are the text's: W is a letter there, not the wireframe.
// GLFW listens on the window, before the text, and acts on the key code:
// it is hidden from GLFW there and given back as the event goes on.
function inPageText(event) {
    return event.target instanceof Element && !!event.target.closest("[data-text-keys]");
}
["keydown", "keyup"].forEach(function (type) {
    window.addEventListener(type, function (event) {
        // 229: a phone's keyboard composing, which GLFW ignores anyway.
        if (inPageText(event) && event.keyCode !== 229)
            Object.defineProperty(event, "keyCode", { value: 0, configurable: true });
    }, true);
    document.addEventListener(type, function (event) {
        if (inPageText(event))
            delete event.keyCode;
    }, true);
});

// The table's keys would otherwise scroll the page; on what uses them
// itself they do its work too: the console scrolls, Space opens the list of
// edits or presses an on-screen key or a link, and a text on the page takes
// them as its own.
var tableKeys = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", " "];
window.addEventListener("keydown", function (event) {
    var target = event.target instanceof Element ? event.target : null;
    var ownUse = target && target.closest(event.key === " " ? "button, summary, a, #console" :
        "#console");
    if (tableKeys.indexOf(event.key) >= 0 && !ownUse && !inPageText(event))
        event.preventDefault();
});

// Emscripten's GLFW cancels Tab for the whole window, which would keep the
// keyboard's focus in the canvas for ever. The program has no use for Tab:
// it never hears of it, and the browser moves the focus. Added before GLFW's
// own listener, so this one runs first.
function keepTabForTheBrowser(event) {
    if (event.key === "Tab")
        event.stopImmediatePropagation();
}
window.addEventListener("keydown", keepTabForTheBrowser, true);
window.addEventListener("keyup", keepTabForTheBrowser, true);

// GLFW takes the key from keyCode, which the browser gives by the key's
// place on a US keyboard where the key gives a letter no US key has: on
// Turkish F the key giving "ö", in X's place, comes as X's 88. A Latin
// letter must not act as another letter of the table, as on the desktop;
// a letter of another script (Cyrillic, Greek, Hebrew) keeps its US place.
var tableKeyCodes = { 67: "C", 82: "R", 87: "W", 88: "X" };
function keepOtherLettersFromTheTable(event) {
    var letter = tableKeyCodes[event.keyCode];
    var key = event.key || "";
    if (letter && key.length === 1 && /\p{Script=Latin}/u.test(key) &&
        key.toUpperCase() !== letter)
        event.stopImmediatePropagation();
}
window.addEventListener("keydown", keepOtherLettersFromTheTable, true);
window.addEventListener("keyup", keepOtherLettersFromTheTable, true);

// What the canvas shows, in words, from the program's own switches.
var canvasName = "TwinFacets: the solid, smooth-shaded on the left, flat-shaded on the right";
var programRunning = false;

function nameCanvas() {
    var name = canvasName;
    if (document.body.dataset.noWebgl2 !== undefined)
        name = "TwinFacets cannot run in this browser, which offers no WebGL 2: the canvas is empty";
    else if (document.body.dataset.exitStatus !== undefined)
        name = "TwinFacets has ended: the canvas is empty";
    else if (programRunning)
        name += "; " + (Module._showsWireframe() ? "wireframe" : "filled") + ", back faces " +
            (Module._cullsBackFaces() ? "culled" : "drawn");
    canvas.setAttribute("aria-label", name);
}

// The switches as the page last told of them; null: nothing told yet in
// this run.
var toldSwitches = null;

// The canvas's name, the W and C controls' pressed states and, where a
// switch changed, a sentence for a screen reader: all read from the
// program, however the switch was pressed. The controls work only while it
// runs.
function followProgram() {
    nameCanvas();
    Array.prototype.forEach.call(document.querySelectorAll("#controls button"), function (button) {
        button.disabled = !programRunning;
    });
    if (!programRunning)
        return;
    var switches = { wireframe: !!Module._showsWireframe(), culled: !!Module._cullsBackFaces() };
    document.querySelector("#controls [data-key=W]").setAttribute("aria-pressed",
        String(switches.wireframe));
    document.querySelector("#controls [data-key=C]").setAttribute("aria-pressed",
        String(switches.culled));
    var told = [];
    if (toldSwitches && switches.wireframe !== toldSwitches.wireframe)
        told.push(switches.wireframe ? "Wireframe on: only the triangles' edges are drawn." :
            "Wireframe off: the triangles are filled.");
    if (toldSwitches && switches.culled !== toldSwitches.culled)
        told.push(switches.culled ? "Back faces culled: triangles facing away are not drawn." :
            "Back faces drawn: culling is off.");
    if (told.length > 0)
        announce(told.join(" "));
    toldSwitches = switches;
}
// After GLFW's listener, which has handed the key to the program by then.
window.addEventListener("keydown", function () {
    if (programRunning)
        followProgram();
});

// The on-screen keys and the drag give the program key events, the same as
// the keyboard's: the page never sets the view itself.
var pageKeys = {
    Left: { key: "ArrowLeft", code: "ArrowLeft", keyCode: 37 },
    Up: { key: "ArrowUp", code: "ArrowUp", keyCode: 38 },
    Right: { key: "ArrowRight", code: "ArrowRight", keyCode: 39 },
    Down: { key: "ArrowDown", code: "ArrowDown", keyCode: 40 },
    C: { key: "c", code: "KeyC", keyCode: 67 },
    R: { key: "r", code: "KeyR", keyCode: 82 },
    W: { key: "w", code: "KeyW", keyCode: 87 },
    X: { key: "x", code: "KeyX", keyCode: 88 },
    // Only the guide's edits give it a use.
    Space: { key: " ", code: "Space", keyCode: 32 },
};

function sendKey(name, type, repeat) {
    var key = pageKeys[name];
    var event = new KeyboardEvent(type, {
        key: key.key, code: key.code, repeat: !!repeat, bubbles: true, cancelable: true,
    });
    // GLFW reads the legacy keyCode, which the constructor leaves at 0.
    Object.defineProperty(event, "keyCode", { value: key.keyCode });
    Object.defineProperty(event, "which", { value: key.keyCode });
    canvas.dispatchEvent(event);
}

function pressKey(name) {
    sendKey(name, "keydown", false);
    sendKey(name, "keyup", false);
}

// A control held down repeats as a held key does on most systems: after
// half a second, 30 times a second. Late timers catch up, as the repeats a
// keyboard has sent wait for a busy program. One hold for each finger.
var repeatDelay = 500;
var repeatInterval = 1000 / 30;
var holds = {};

function startHold(pointerId, button) {
    endHold(pointerId);
    var hold = { button: button, name: button.dataset.key, timer: 0, repeats: 0 };
    var start = performance.now();
    holds[pointerId] = hold;
    button.classList.add("held");
    sendKey(hold.name, "keydown", false);
    var repeat = function () {
        var due = Math.floor((performance.now() - start - repeatDelay) / repeatInterval) + 1;
        for (; hold.repeats < due && holds[pointerId] === hold; ++hold.repeats)
            sendKey(hold.name, "keydown", true);
        hold.timer = setTimeout(repeat, repeatInterval);
    };
    hold.timer = setTimeout(repeat, repeatDelay);
}

function endHold(pointerId) {
    var hold = holds[pointerId];
    if (!hold)
        return;
    delete holds[pointerId];
    clearTimeout(hold.timer);
    hold.button.classList.remove("held");
    sendKey(hold.name, "keyup", false);
}

function outside(element, event) {
    var box = element.getBoundingClientRect();
    return event.clientX < box.left || event.clientX >= box.right ||
        event.clientY < box.top || event.clientY >= box.bottom;
}

Array.prototype.forEach.call(document.querySelectorAll("#controls button"), function (button) {
    button.addEventListener("pointerdown", function (event) {
        if (event.button !== 0 || document.body.dataset.exitStatus !== undefined || !programRunning)
            return;
        // Ends with the finger's lift even away from the control (a mouse
        // is not captured by itself, a finger is).
        button.setPointerCapture(event.pointerId);
        startHold(event.pointerId, button);
    });
    // A finger that slides off the control lets the key go.
    button.addEventListener("pointermove", function (event) {
        if (holds[event.pointerId] && outside(button, event))
            endHold(event.pointerId);
    });
    ["pointerup", "pointercancel", "lostpointercapture"].forEach(function (type) {
        button.addEventListener(type, function (event) { endHold(event.pointerId); });
    });
    // Enter or Space on a focused control: one press.
    button.addEventListener("click", function (event) {
        if (event.detail === 0 && programRunning)
            pressKey(button.dataset.key);
    });
});

// A drag across the canvas turns and tilts the view, a key press for each
// step: the side of the solid under the finger follows it.
var dragPixelsPerStep = 2;
var drag = null;

function followDrags(canvas) {
    canvas.addEventListener("pointerdown", function (event) {
        if (event.pointerType === "mouse" || drag || !programRunning)
            return;
        canvas.setPointerCapture(event.pointerId);
        drag = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
    });

    canvas.addEventListener("pointermove", function (event) {
        if (!drag || event.pointerId !== drag.pointerId)
            return;
        var across = Math.trunc((event.clientX - drag.x) / dragPixelsPerStep);
        var down = Math.trunc((event.clientY - drag.y) / dragPixelsPerStep);
        drag.x += across * dragPixelsPerStep;
        drag.y += down * dragPixelsPerStep;
        for (var step = 0; step < Math.abs(across); ++step)
            pressKey(across > 0 ? "Right" : "Left");
        for (var tilt = 0; tilt < Math.abs(down); ++tilt)
            pressKey(down > 0 ? "Up" : "Down");
    });

    ["pointerup", "pointercancel", "lostpointercapture"].forEach(function (type) {
        canvas.addEventListener(type, function (event) {
            if (drag && event.pointerId === drag.pointerId)
                drag = null;
        });
    });
}
followDrags(canvas);

// No key stays held where the page loses the fingers' events.
function releaseAll() {
    Object.keys(holds).forEach(endHold);
    drag = null;
}
window.addEventListener("blur", releaseAll);
document.addEventListener("visibilitychange", function () {
    if (document.hidden)
        releaseAll();
});
// A long press would otherwise open a menu or select the control's text.
["controls", "view"].forEach(function (id) {
    document.getElementById(id).addEventListener("contextmenu", function (event) {
        event.preventDefault();
    });
});

// What a run of the program is given: the canvas, where it prints, and
// what the page does as it starts and ends. Each run has one of its own.
function newModule() {
    return {
        canvas: canvas,
        print: function (text) { printLine("out", text); },
        printErr: function (text) { printLine("err", text); },
        postRun: [programStarted],
        onExit: programEnded,
        onAbort: function (what) {
            programGone("abort", "The program stopped with an error: " + what);
        },
        onProvokingVertexMissing: function () {
            say("This browser cannot choose which corner colours a flat triangle (it lacks " +
                "WEBGL_provoking_vertex): the flat copy keeps the last corner's colour here. " +
                "Chrome and Edge have it.", true);
        },
        // Only where the browser could not build what draws the lines.
        onWireframeFailed: function (why) {
            say("This browser could not draw the wireframe (" + why + "): W leaves the solid " +
                "filled here.", true);
        },
    };
}

// Once main has created the window, before its first frame: it starts at
// 800 x 600 like the desktop window, then takes the box's size.
function programStarted() {
    if (document.body.dataset.exitStatus === undefined) {
        programRunning = true;
        document.body.dataset.running = "";
        toldSwitches = null;
        followProgram();
        var running = matchMedia("(pointer: coarse)").matches ?
            "Running. Tap the on-screen keys, or drag across the picture." :
            "Running. Keys act while this page has the focus.";
        // What the program met on its way here (no
        // WEBGL_provoking_vertex) stays said after it.
        var problem = statusText.classList.contains("problem");
        say(problem ? running + " " + statusText.textContent : running, problem);
        if (pageOptions.focusOnStart !== false)
            canvas.focus();
    }
    applyCanvasSize();
    if (programRunning) {
        if (pageOptions.started)
            pageOptions.started();
        programStarts.forEach(function (started) { started(); });
    }
}

var Module = newModule();

// twinfacets.js defines TwinFacets, which makes a run of the program.
function startProgram() {
    // From disk the WebAssembly came as a script (twinfacets.wasm.js).
    if (typeof twinfacetsWasm !== "undefined")
        Module.wasmBinary = twinfacetsWasm;
    // A run that fails to start rejects this; onAbort has said why.
    TwinFacets(Module).catch(function () {});
}

function startAgain() {
    // The last run's context goes now, not whenever the old canvas is
    // collected: a browser keeps only so many.
    var lose = Module.ctx && Module.ctx.getExtension("WEBGL_lose_context");
    if (lose)
        lose.loseContext();
    var fresh = pristineCanvas.cloneNode(false);
    canvas.replaceWith(fresh);
    canvas = fresh;
    followDrags(canvas);
    delete document.body.dataset.exitStatus;
    delete document.body.dataset.running;
    againButton.hidden = true;
    announce("");
    clearConsole();
    nameCanvas();
    say("Starting TwinFacets again…");
    canvas.focus({ preventScroll: true });
    Module = newModule();
    startProgram();
}
againButton.addEventListener("click", startAgain);

function hasWebgl2() {
    try {
        return !!document.createElement("canvas").getContext("webgl2");
    } catch (error) {
        return false;
    }
}

// The program starts once the box's size is known, so that its first frame
// is drawn at that size: the observer's first report can come after a
// program that loads quickly has started.
var programLoading = false;

function loadProgram() {
    if (programLoading)
        return;
    programLoading = true;
    var program = pageOptions.program || "twinfacets.js";
    // From disk no browser lets the program fetch its WebAssembly: the same
    // bytes come as a script there, run before the program's own.
    if (location.protocol === "file:")
        addScript(program.replace(/\.js$/, ".wasm.js"));
    addScript(program, startProgram);
}

function addScript(source, loaded) {
    var script = document.createElement("script");
    script.src = source;
    script.async = false;
    if (loaded)
        script.onload = loaded;
    script.onerror = function () {
        say(source + " could not be loaded: build the page with scripts/web first.", true);
    };
    document.body.appendChild(script);
}

var webgl2 = hasWebgl2();
var resizeObserver = new ResizeObserver(function (entries) {
    boxPixels = measureBox(entries[entries.length - 1]);
    applyCanvasSize();
    if (webgl2)
        loadProgram();
});
try {
    // Also told of a new devicePixelRatio (zoom, another screen).
    resizeObserver.observe(view, { box: "device-pixel-content-box" });
} catch (error) {
    resizeObserver.observe(view);
}

if (webgl2) {
    // An empty box is never reported: the program then starts at 800 x 600,
    // and takes the box's size once it has one.
    requestAnimationFrame(function () {
        requestAnimationFrame(function () {
            var box = canvas.getBoundingClientRect();
            if (box.width === 0 || box.height === 0)
                loadProgram();
        });
    });
} else {
    document.body.dataset.noWebgl2 = "";
    followProgram();
    say("This browser cannot run TwinFacets: it offers no WebGL 2, the OpenGL ES 3.0 that the " +
        "program draws with. A recent Chrome, Edge, Firefox or Safari has it; check that " +
        "hardware acceleration (or WebGL) is not turned off.", true);
}
