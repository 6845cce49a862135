// The running build's four shader texts in editors in the guide's page
// (CodeMirror, with its GLSL mode), where the guide teaches them: Build
// rebuilds both programs from them in the live program, as its start-up
// builds them, and the live program's console shows what the build printed;
// Restore builds the build's own texts again. Texts that differ from them
// are kept in the page's address, after "#shaders=", so that a link opens
// with them.
//
// Bundled by scripts/web into the site's shader-editor.js, which guide.js
// loads as the reader nears the editor's place, after page.js, whose
// Module, programRunning and console (holdConsoleAt) it uses, and guide.js's runningEdit
// and liveBesideEditor.
import { EditorView, keymap, lineNumbers, highlightActiveLine } from "@codemirror/view";
import { defaultKeymap, history as undoHistory, historyKeymap } from "@codemirror/commands";
import { StreamLanguage, bracketMatching, HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { oneDarkTheme, oneDarkHighlightStyle } from "@codemirror/theme-one-dark";
import { tags } from "@lezer/highlight";
import { EditorState, Prec } from "@codemirror/state";
import { shader } from "@codemirror/legacy-modes/mode/clike";

// In the order of the program's own texts (ShaderEditing.cpp) and of the
// arguments of rebuildShaderPrograms.
const texts = [
    { name: "smoothVertexSource", label: "Smooth program, vertex shader" },
    { name: "smoothFragmentSource", label: "Smooth program, fragment shader" },
    { name: "flatVertexSource", label: "Flat program, vertex shader" },
    { name: "flatFragmentSource", label: "Flat program, fragment shader" },
];
const addressKey = "shaders=";

const style = `
  #shaders { margin: 1em 0; padding: 0.6em 0.8em; background: #262626; border: 1px solid #555; }
  #shaders h3 { margin: 0 0 0.3em; }
  #shaders .tools { display: flex; flex-wrap: wrap; gap: 0.4em 0.8em; align-items: center;
                    margin: 0.4em 0; }
  #shaders button { font: inherit; color: #e8e8e8; background: #444; border: 1px solid #888;
                    border-radius: 4px; padding: 0.2em 0.7em; min-height: 2.2em; }
  #shaders button:disabled { color: #999; }
  #shaders-status { margin: 0.3em 0; }
  #shaders-status.edited { color: #ffd24d; }
  #shaders .text { min-width: 0; margin: 0.6em 0; }
  #shaders .text > span { display: block; font-size: 14px; margin-bottom: 0.15em; }
  #shaders .cm-editor { border: 1px solid #666; font-size: 13px; }
  #shaders .cm-editor.cm-focused { outline: 3px solid #ffd24d; }
  #shaders .cm-content { font-family: ui-monospace, monospace; }
  #shaders .hint { margin: 0.3em 0 0; font-size: 14px; color: #c8c8c8; }
  @media (pointer: coarse) {
    #shaders button { min-height: 44px; }
  }
`;

// One Dark with its comments, line numbers, names and keywords lighter, to
// the contrast of 4.5 that WCAG's AA asks on its backgrounds (its own have
// 3.6 to 4.4).
const lighterColours = [
    Prec.highest(syntaxHighlighting(HighlightStyle.define([
        { tag: [tags.meta, tags.comment], color: "#a0a8b6" },
        { tag: [tags.name, tags.deleted, tags.character, tags.propertyName, tags.macroName],
          color: "#eb8a91" },
        { tag: tags.keyword, color: "#d494e8" },
    ]))),
    Prec.highest(EditorView.theme({ ".cm-gutters": { color: "#a0a8b6" } }, { dark: true })),
];

// What the live program's panel says runs, as built and once edited.
const runningWhat = document.getElementById("running-what");
const runningAsBuilt = runningWhat.textContent;

const own = []; // the running build's texts, once it runs
// An edit of the guide's runs its own build, whose texts may be edited:
// the editors show that build's, and say so.
const ownTexts = runningEdit ? `the edit ${runningEdit}'s own texts` : "the program's own texts";
const views = [];
let statusLine = null;
let buildButton = null;
let restoreButton = null;

function say(text, edited) {
    statusLine.textContent = text;
    statusLine.classList.toggle("edited", !!edited);
}

function shownTexts() {
    return views.map((view) => view.state.doc.toString());
}

function showTexts(values) {
    values.forEach((value, k) => {
        const view = views[k];
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value } });
    });
}

// The texts a link carries, by name; null where the address has none or
// they cannot be read (then the program's own are shown).
function textsInAddress() {
    const hash = location.hash.slice(1);
    if (!hash.startsWith(addressKey))
        return null;
    try {
        const kept = JSON.parse(decodeURIComponent(hash.slice(addressKey.length)));
        return kept && typeof kept === "object" ? kept : null;
    } catch (error) {
        return null;
    }
}

// Only the edited texts go in, so that a link stays short.
function keepInAddress(values) {
    const edited = {};
    values.forEach((value, k) => {
        if (value !== own[k])
            edited[texts[k].name] = value;
    });
    const address = location.pathname + location.search;
    const hash = Object.keys(edited).length === 0 ? "" :
        `#${addressKey}${encodeURIComponent(JSON.stringify(edited))}`;
    history.replaceState(null, "", address + hash);
    return Object.keys(edited).length;
}

// The texts reach the program on its stack (ccall), which a text from a
// link far longer than any shader would overflow, ending the program.
const longestText = 65536;

function build(values, origin) {
    if (values.some((value) => value.length > longestText)) {
        say(`${origin}: not built, a text is longer than ${longestText} characters.`, true);
        return;
    }
    keepNextLines();
    const lastBefore = consoleText.lastChild;
    Module.ccall("rebuildShaderPrograms", null, ["string", "string", "string", "string"], values);
    const edited = keepInAddress(values);
    const failed = ["smooth", "flat"].filter((name, k) => !Module._shaderProgramLinked(k));
    const outcome = failed.length === 0 ? "Both programs linked." :
        `The ${failed.join(" and the ")} program did not link: ` +
        `${failed.length === 1 ? "its" : "their"} messages are in the console.`;
    const what = edited === 0 ? ownTexts :
        `${edited === 1 ? "one text" : `${edited} texts`} edited`;
    say(`${origin}: ${what}. ${outcome}${edited ? " The page's address keeps the edit." : ""}`,
        edited > 0);
    runningWhat.textContent = edited === 0 ? runningAsBuilt :
        `${runningEdit ? `The edit ${runningEdit}` : "The program"} with its shaders edited ` +
        "in the shader editor of section 4.";
    liveBesideEditor();
    // Its first line at the console's top, held there while the program
    // prints on; a build that printed nothing lets the console follow again.
    holdConsoleAt(lastBefore ? lastBefore.nextSibling : consoleText.firstChild);
}

// Once the focus has left a text, its selection goes too: WebKit otherwise
// gives the focus back to the text that holds the selection when the
// canvas is turned over for the wireframe, and the program's keys then
// type into the text.
function dropSelection(event, view) {
    const selection = document.getSelection();
    if (selection && selection.anchorNode && view.contentDOM.contains(selection.anchorNode))
        selection.removeAllRanges();
}

// Escape leaves a text for the Build button: Tab moves on too, but a
// reader who wants to build next should not have to count controls.
function leaveText() {
    buildButton.focus();
    return true;
}

// Long lines wrap: the page never scrolls sideways, nor a phone's editor.
function makeEditor(parent, text) {
    const box = document.createElement("div");
    box.className = "text";
    // page.js keeps the program's keys out of it.
    box.dataset.textKeys = "";
    const label = document.createElement("span");
    label.id = `shader-${text.name}`;
    label.textContent = `${text.label} (${text.name})`;
    box.appendChild(label);
    parent.appendChild(box);
    return new EditorView({
        parent: box,
        state: EditorState.create({
            doc: "",
            extensions: [
                lineNumbers(), highlightActiveLine(), undoHistory(), bracketMatching(),
                StreamLanguage.define(shader),
                lighterColours, oneDarkTheme, syntaxHighlighting(oneDarkHighlightStyle),
                EditorView.lineWrapping,
                keymap.of([{ key: "Escape", run: leaveText }, ...defaultKeymap, ...historyKeymap]),
                EditorState.tabSize.of(4),
                EditorView.domEventHandlers({ blur: dropSelection }),
                EditorView.contentAttributes.of({ "aria-labelledby": label.id,
                                                  "aria-describedby": "shaders-hint" }),
            ],
        }),
    });
}

// Into the place the guide keeps for it, under its heading and status line.
function fillSection(section) {
    const tools = document.createElement("div");
    tools.className = "tools";
    tools.innerHTML = `<button type="button" id="shaders-build" disabled>Build</button>
      <button type="button" id="shaders-restore" disabled>Restore ${
          runningEdit ? "the edit's texts" : "the program's texts"}</button>`;
    const list = document.createElement("div");
    list.className = "texts";
    const hint = document.createElement("p");
    hint.className = "hint";
    hint.id = "shaders-hint";
    hint.textContent = "Build rebuilds both programs from these texts, as the program's " +
        "start-up does; what it prints appears in the live program's console. The version " +
        "line is the browser's (GLSL ES 3.00), where the desktop's texts have #version 330 " +
        "core. Keys typed here stay in the text: Escape leaves it for Build, and Tab moves on " +
        "to the next control, as anywhere on the page.";
    statusLine = section.querySelector("#shaders-status");
    section.insertBefore(tools, statusLine);
    section.appendChild(list);
    section.appendChild(hint);
    buildButton = tools.querySelector("#shaders-build");
    restoreButton = tools.querySelector("#shaders-restore");
    texts.forEach((text) => views.push(makeEditor(list, text)));
    buildButton.addEventListener("click", () => build(shownTexts(), "Built"));
    restoreButton.addEventListener("click", () => {
        showTexts(own);
        build(own, "Restored");
    });
    say(document.body.dataset.noWebgl2 === undefined ? "The texts load with the live program." :
        "This browser cannot run the program (no WebGL 2), so its texts cannot be built here.");
}

// Once the program runs: its build's own texts into the editors, and a
// link's edit built at once.
function programStarted() {
    if (document.body.dataset.exitStatus !== undefined)
        return;
    // Started again: the editors' texts are kept and built, as a reload of
    // the page's address would build them.
    if (own.length > 0) {
        buildButton.disabled = false;
        restoreButton.disabled = false;
        if (shownTexts().some((value, k) => value !== own[k]))
            build(shownTexts(), "Started again with the edited shaders");
        return;
    }
    texts.forEach((text, k) => own.push(Module.UTF8ToString(Module._programShaderText(k))));
    const kept = textsInAddress();
    if (location.hash.startsWith(`#${addressKey}`) && !kept)
        say(`The shader texts in the page's address could not be read: these are ${ownTexts}.`,
            true);
    else
        say(runningEdit ? `These are the texts of the edit ${runningEdit}, as its build runs ` +
            "them, not the program's own (the way back to the program as it is is by the edit's " +
            "control)." : "The program's own texts, as built into it.", !!runningEdit);
    showTexts(own.map((value, k) => {
        const edited = kept && kept[texts[k].name];
        return typeof edited === "string" ? edited : value;
    }));
    buildButton.disabled = false;
    restoreButton.disabled = false;
    if (shownTexts().some((value, k) => value !== own[k]))
        build(shownTexts(), "Opened from a link with edited shaders");
}

function programGone() {
    buildButton.disabled = true;
    restoreButton.disabled = true;
}

const styleSheet = document.createElement("style");
styleSheet.textContent = style;
document.head.appendChild(styleSheet);
fillSection(document.getElementById("shaders"));
// Loaded after the program's start or before it; and for every run started
// again.
if (programRunning)
    programStarted();
programStarts.push(programStarted);
programEnds.push(programGone);
