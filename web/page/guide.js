// The guide's side of its page (page.js is the program's): which build the
// live program is, the program as it is or one of the guide's edits, as the
// address says; the controls beside the pictures that put it in their
// state; keys for the program only while the canvas has the focus, so that
// they scroll the text otherwise; the shader editor, loaded as the reader
// comes near it; and no frames while the canvas is out of sight.
"use strict";

var guideStates = JSON.parse(document.getElementById("guide-states").textContent);
var guideAddress = new URLSearchParams(location.search);

function tableHas(table, name) {
    return name !== null && Object.prototype.hasOwnProperty.call(table, name);
}

// Only a name of the edits' table picks a build: the address never names a
// script itself.
var runningEdit = tableHas(guideStates.edits, guideAddress.get("edit")) ?
    guideAddress.get("edit") : "";
// A picture whose state is to be shown once the program runs: one of this
// build's.
var pictureToShow = tableHas(guideStates.pictures, guideAddress.get("show")) &&
    guideStates.pictures[guideAddress.get("show")].edit === runningEdit ?
    guideAddress.get("show") : "";

var pictureShownFromAddress = false;

window.programOptions = {
    program: runningEdit ? runningEdit + "/twinfacets.js" : "twinfacets.js",
    // From its first frame, as the picture's window was: a resize is an
    // event the program hears (and an edit may lack its own first one).
    size: pictureToShow ? { width: guideStates.pictures[pictureToShow].width,
                            height: guideStates.pictures[pictureToShow].height } : null,
    // Arrow keys scroll the text until the reader turns to the picture.
    focusOnStart: false,
    started: function () {
        if (!statusText.classList.contains("problem"))
            say(matchMedia("(pointer: coarse)").matches ?
                "Running. Tap the keys under the picture, or drag across it." :
                "Running. Keys act on the program while the picture has the focus (click it, " +
                "or Tab to it).");
        // The address's picture, once: started again, the program is as it starts.
        if (pictureToShow && !pictureShownFromAddress) {
            pictureShownFromAddress = true;
            showPicture(pictureToShow);
        }
        drawOnlyWhenSeen();
    },
};

// Emscripten's GLFW hears keys on the whole window. A key meant for the page
// (an arrow scrolling the text, Space, Enter on a link) goes no further.
// Before GLFW's listener, which the program adds as it starts. A release
// still goes through, so that no key stays held in the program. A key typed
// into the shader editor goes on to the editor: page.js hides it from GLFW.
function keysOnlyOnTheCanvas(event) {
    if (event.target !== document.getElementById("canvas") && !inPageText(event))
        event.stopImmediatePropagation();
}
window.addEventListener("keydown", keysOnlyOnTheCanvas, true);
window.addEventListener("keypress", keysOnlyOnTheCanvas, true);

// The table's key names (xdotool's) as page.js names the keys it sends.
function pageKeyName(key) {
    return key === "space" ? "Space" : key.length === 1 ? key.toUpperCase() : key;
}

// The picture's state, from wherever the program is: both switches off
// (R leaves them as they are), R, then the picture's keys, at its size.
function showPicture(name) {
    var picture = guideStates.pictures[name];
    if (Module._showsWireframe())
        pressKey("W");
    if (Module._cullsBackFaces())
        pressKey("C");
    pressKey("R");
    picture.keys.forEach(function (press) {
        for (var k = 0; k < press[1]; ++k)
            pressKey(pageKeyName(press[0]));
    });
    holdCanvasSize({ width: picture.width, height: picture.height });
    document.getElementById("view").classList.add("held");
    document.getElementById("fit").hidden = false;
    document.body.dataset.shown = name;
    document.getElementById("running-what").textContent = (runningEdit ?
        "The program with the edit " + runningEdit : "The program as it is") +
        ", in the state of " + name + " (" + picture.width + "×" + picture.height + ").";
    nameCanvas();
    canvas.focus({ preventScroll: true });
}

// In a narrow or short window (guide.html's layout) the program sits above
// the text, and moves to just above the paragraph whose control was used;
// in a wide one it stays beside the text. The canvas keeps its context and
// the program its state as it moves.
var narrow = matchMedia("(max-width: 50em), (max-height: 35em)");
var live = document.getElementById("live");
var liveHome = live.nextElementSibling;

function placeLive(control) {
    var block = control && narrow.matches ?
        control.closest("#text > *") : null;
    if (block && live.nextElementSibling !== block)
        block.parentNode.insertBefore(live, block);
    else if (!block && live.nextElementSibling !== liveHome)
        liveHome.parentNode.insertBefore(live, liveHome);
    if (block)
        live.scrollIntoView({ block: "start" });
}
narrow.addEventListener("change", function () {
    placeLive(narrow.matches ? document.querySelector("[data-placed]") : null);
});

function placeLiveBy(control) {
    var placed = document.querySelector("[data-placed]");
    if (placed)
        delete placed.dataset.placed;
    control.dataset.placed = "";
    placeLive(control);
}

// This script comes after the text: its controls are there.
(function () {
    // On a phone the console would push the text a screen down.
    if (narrow.matches)
        document.getElementById("console-box").open = false;
    if (runningEdit) {
        document.getElementById("running-what").textContent = "The program with the edit " +
            runningEdit + ": " + guideStates.edits[runningEdit] + ".";
        var run = document.getElementById("run-" + runningEdit);
        if (run) {
            run.classList.add("running");
            if (!pictureToShow)
                placeLiveBy(run);
        }
    }
    if (pictureToShow)
        placeLiveBy(document.querySelector("a.show[data-picture=\"" + pictureToShow + "\"]"));
    // The canvas follows the panel's size again, the state kept.
    document.getElementById("fit").addEventListener("click", function () {
        document.getElementById("view").classList.remove("held");
        document.getElementById("fit").hidden = true;
        holdCanvasSize(null);
    });
    // A picture of the build that runs is shown in place; another build's
    // picture loads the page with that build.
    Array.prototype.forEach.call(document.querySelectorAll("a.show"), function (link) {
        link.addEventListener("click", function (event) {
            var name = link.dataset.picture;
            if (guideStates.pictures[name].edit !== runningEdit || !programRunning)
                return;
            event.preventDefault();
            placeLiveBy(link);
            showPicture(name);
        });
    });
})();

// The shader editor (shader-editor.js, a third of a megabyte) is fetched
// only as the reader nears its place, or at once for a link that carries
// edited texts, so that it never holds back the program's first frame.
var editorPlace = document.getElementById("shaders");
var editorLoading = false;

function loadShaderEditor() {
    if (editorLoading || !editorPlace)
        return;
    editorLoading = true;
    var script = document.createElement("script");
    script.src = "shader-editor.js";
    script.onerror = function () {
        document.getElementById("shaders-status").textContent = "The shader editor could not " +
            "be loaded: shader-editor.js is missing (scripts/web builds it where npm can " +
            "install its packages).";
    };
    document.body.appendChild(script);
}

// While the texts are built, the program and its console in sight: beside
// the text in a wide window, just above the editor in a narrow one.
function liveBesideEditor() {
    document.getElementById("console-box").open = true;
    if (narrow.matches)
        placeLiveBy(editorPlace);
}

// A link's edit is what its reader came for. Again once the pictures above
// have their sizes, which move the editor down.
function bringEditorInSight() {
    if (narrow.matches)
        placeLiveBy(editorPlace);
    else
        editorPlace.scrollIntoView({ block: "start" });
}

if (editorPlace) {
    if (location.hash.indexOf("#shaders=") === 0) {
        loadShaderEditor();
        bringEditorInSight();
        window.addEventListener("load", bringEditorInSight);
    }
    // A screen ahead: loaded by the time it is read.
    new IntersectionObserver(function (entries, observer) {
        if (entries.some(function (entry) { return entry.isIntersecting; })) {
            observer.disconnect();
            loadShaderEditor();
        }
    }, { rootMargin: "100% 0px" }).observe(editorPlace);
}

// Drawing only while some of the canvas is in sight and the page shown: a
// long page read on a phone must not draw 60 frames a second unseen.
// Unseen, the program's frames are skipped (Emscripten asks preMainLoop
// before each), and the program waits with its state. Its
// requestAnimationFrame is left alone: the page's other users of it (the
// shader editor's measuring) go on. (Emscripten's own pauseMainLoop ends a
// program whose loop it has paused.)
var canvasInSight = true;

function drawing() {
    return canvasInSight && !document.hidden;
}

function drawOnlyWhenSeen() {
    document.body.dataset.drawing = String(drawing());
    Module.preMainLoop = drawing;
}
new IntersectionObserver(function (entries) {
    canvasInSight = entries[entries.length - 1].isIntersecting;
    drawOnlyWhenSeen();
}).observe(document.getElementById("view"));
document.addEventListener("visibilitychange", drawOnlyWhenSeen);
