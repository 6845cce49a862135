// The page around the program: the canvas's size, the console text, what the
// page says when the program ends or cannot run. The program itself is
// twinfacets.js, loaded only where WebGL 2 exists.
"use strict";

var canvas = document.getElementById("canvas");
var view = document.getElementById("view");
var consoleText = document.getElementById("console");
var statusText = document.getElementById("status");

function say(text, problem) {
    statusText.textContent = text;
    statusText.classList.toggle("problem", !!problem);
}

// One line of the program's standard output ("out") or error ("err").
function printLine(stream, text) {
    var line = document.createElement("span");
    line.className = stream;
    line.textContent = text + "\n";
    consoleText.appendChild(line);
    consoleText.scrollTop = consoleText.scrollHeight;
}

// The drawing buffer gets the box's size in device pixels, so that the
// picture is sharp at any devicePixelRatio; the program hears of it as a
// framebuffer size event and keeps the scene centred and undistorted.
var boxPixels = null;

function applyCanvasSize() {
    if (!boxPixels || !Module.setCanvasSize)
        return;
    if (canvas.width !== boxPixels.width || canvas.height !== boxPixels.height)
        Module.setCanvasSize(boxPixels.width, boxPixels.height);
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

function programEnded(status) {
    document.body.dataset.exitStatus = String(status);
    say("The program has ended (exit status " + status + "). Reload the page to start it again.",
        status !== 0);
}

// The table's keys would otherwise scroll the console or move the focus.
var tableKeys = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", " "];
window.addEventListener("keydown", function (event) {
    if (tableKeys.indexOf(event.key) >= 0)
        event.preventDefault();
});

var Module = {
    canvas: canvas,
    print: function (text) { printLine("out", text); },
    printErr: function (text) { printLine("err", text); },
    // Once main has created the window: it starts at 800 x 600 like the
    // desktop window, then takes the box's size.
    postRun: [function () {
        if (document.body.dataset.exitStatus === undefined) {
            say("Running. Keys act while this page has the focus.");
            canvas.focus();
        }
        applyCanvasSize();
    }],
    onExit: programEnded,
    onAbort: function (what) {
        document.body.dataset.exitStatus = "abort";
        say("The program stopped with an error: " + what, true);
    },
    // Only where the browser could not build what draws the lines.
    onWireframeFailed: function (why) {
        say("This browser could not draw the wireframe (" + why + "): W leaves the solid " +
            "filled here.", true);
    },
};

function hasWebgl2() {
    try {
        return !!document.createElement("canvas").getContext("webgl2");
    } catch (error) {
        return false;
    }
}

var resizeObserver = new ResizeObserver(function (entries) {
    boxPixels = measureBox(entries[entries.length - 1]);
    applyCanvasSize();
});
try {
    // Also told of a new devicePixelRatio (zoom, another screen).
    resizeObserver.observe(view, { box: "device-pixel-content-box" });
} catch (error) {
    resizeObserver.observe(view);
}

if (hasWebgl2()) {
    var program = document.createElement("script");
    program.src = "twinfacets.js";
    program.onerror = function () {
        say("twinfacets.js could not be loaded: build the page with scripts/web first.", true);
    };
    document.body.appendChild(program);
} else {
    document.body.dataset.noWebgl2 = "";
    say("This browser cannot run TwinFacets: it offers no WebGL 2, the OpenGL ES 3.0 that the " +
        "program draws with. A recent Chrome, Edge, Firefox or Safari has it; check that " +
        "hardware acceleration (or WebGL) is not turned off.", true);
}
