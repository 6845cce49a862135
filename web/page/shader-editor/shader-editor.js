// The program's four shader texts in editors on the page (CodeMirror, with
// its GLSL mode): Build rebuilds both programs from them in the running
// program, as its start-up builds them, and the console shows what the
// build printed; Restore builds the program's own texts again. Texts that
// differ from the program's are kept in the page's address, after
// "#shaders=", so that a link opens with them.
//
// Bundled by scripts/web into the site's shader-editor.js, loaded after
// page.js, whose Module, printLine and programRunning it uses.
import { EditorView, keymap, lineNumbers, highlightActiveLine } from "@codemirror/view";
import { EditorState, Compartment } from "@codemirror/state";
import { defaultKeymap, history as undoHistory, historyKeymap } from "@codemirror/commands";
import { StreamLanguage, bracketMatching } from "@codemirror/language";
import { oneDark } from "@codemirror/theme-one-dark";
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
  #shaders { flex: 0 0 auto; min-width: 0; display: flex; flex-direction: column; }
  #shaders > summary { cursor: pointer; font-weight: bold; }
  #shaders[open] { flex: 3 1 0; overflow-y: auto; }
  body.shaders-open #output { flex: 2 1 0; }
  body.shaders-open #notes { flex-basis: 30em; }
  #shaders .tools { display: flex; flex-wrap: wrap; gap: 0.4em 0.8em; align-items: center;
                    margin: 0.4em 0; }
  #shaders button { font: inherit; color: #e8e8e8; background: #444; border: 1px solid #888;
                    border-radius: 4px; padding: 0.2em 0.7em; min-height: 2em; }
  #shaders button:disabled { color: #999; }
  #shaders-status { margin: 0; }
  #shaders-status.edited { color: #ffd24d; }
  #shaders .texts { display: grid;
                    grid-template-columns: repeat(2, minmax(0, 1fr)); gap: 0.5em; }
  #shaders .text { min-width: 0; display: flex; flex-direction: column; }
  #shaders .text > span { font-size: 12px; margin-bottom: 0.15em; }
  #shaders .cm-editor { border: 1px solid #666; font-size: 12px; }
  #shaders .cm-editor.cm-focused { outline: 3px solid #ffd24d; }
  #shaders .cm-content { font-family: ui-monospace, monospace; }
  #shaders .hint { margin: 0.3em 0 0; font-size: 12px; color: #c8c8c8; }
  @media (max-width: 36em) {
    #shaders .texts { grid-template-columns: minmax(0, 1fr); }
  }
  @media (pointer: coarse) {
    body.shaders-open #notes { flex-basis: auto; }
    #shaders[open] { overflow-y: visible; }
    #shaders .texts { grid-template-columns: minmax(0, 1fr); }
    #shaders button { min-height: 44px; }
  }
`;

const own = []; // the program's texts, once it runs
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
    Module.ccall("rebuildShaderPrograms", null, ["string", "string", "string", "string"], values);
    const edited = keepInAddress(values);
    const failed = ["smooth", "flat"].filter((name, k) => !Module._shaderProgramLinked(k));
    const outcome = failed.length === 0 ? "Both programs linked." :
        `The ${failed.join(" and the ")} program did not link: ` +
        `${failed.length === 1 ? "its" : "their"} messages are in the console.`;
    const what = edited === 0 ? "the program's own texts" :
        `${edited === 1 ? "one text" : `${edited} texts`} edited`;
    say(`${origin}: ${what}. ${outcome}${edited ? " The page's address keeps the edit." : ""}`,
        edited > 0);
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

// A phone's or a narrow window's editor wraps its long lines rather than
// scroll sideways, from whatever width the window had at the start.
const narrow = matchMedia("(max-width: 36em), (pointer: coarse)");
const wrapping = new Compartment();
const wrapped = () => (narrow.matches ? EditorView.lineWrapping : []);
narrow.addEventListener("change", () => {
    views.forEach((view) => view.dispatch({ effects: wrapping.reconfigure(wrapped()) }));
});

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
                oneDark, wrapping.of(wrapped()),
                keymap.of([...defaultKeymap, ...historyKeymap]),
                EditorState.tabSize.of(4),
                EditorView.domEventHandlers({ blur: dropSelection }),
                EditorView.contentAttributes.of({ "aria-labelledby": label.id,
                                                  "aria-describedby": "shaders-hint" }),
            ],
        }),
    });
}

function makeSection() {
    const section = document.createElement("details");
    section.id = "shaders";
    section.innerHTML = `<summary>The shaders, editable</summary>
      <div class="tools">
        <button type="button" id="shaders-build" disabled>Build</button>
        <button type="button" id="shaders-restore" disabled>Restore the program's texts</button>
        <p id="shaders-status" role="status">The program's own texts, as built into it.</p>
      </div>
      <div class="texts"></div>
      <p class="hint" id="shaders-hint">Build rebuilds both programs from these texts, as the
        program's start-up does; what it prints appears in the console. The version line is
        the browser's (GLSL ES 3.00), where the desktop's texts have #version 330 core. Keys
        typed here stay in the text: Tab moves on to the next control, as anywhere on the page.</p>`;
    statusLine = section.querySelector("#shaders-status");
    buildButton = section.querySelector("#shaders-build");
    restoreButton = section.querySelector("#shaders-restore");
    const list = section.querySelector(".texts");
    texts.forEach((text) => views.push(makeEditor(list, text)));
    section.addEventListener("toggle", () => {
        document.body.classList.toggle("shaders-open", section.open);
    });
    buildButton.addEventListener("click", () => build(shownTexts(), "Built"));
    restoreButton.addEventListener("click", () => {
        showTexts(own);
        build(own, "Restored");
    });
    return section;
}

// Once the program runs: its own
// texts into the editors, and a link's edit built at once.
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
        say("The shader texts in the page's address could not be read: these are the " +
            "program's own.", true);
    showTexts(own.map((value, k) => {
        const edited = kept && kept[texts[k].name];
        return typeof edited === "string" ? edited : value;
    }));
    buildButton.disabled = false;
    restoreButton.disabled = false;
    if (shownTexts().some((value, k) => value !== own[k])) {
        document.getElementById("shaders").open = true;
        build(shownTexts(), "Opened from a link with edited shaders");
    }
}

function programGone() {
    buildButton.disabled = true;
    restoreButton.disabled = true;
}

const styleSheet = document.createElement("style");
styleSheet.textContent = style;
document.head.appendChild(styleSheet);
document.getElementById("notes").insertBefore(makeSection(), document.getElementById("keys"));
// Loaded after the program's start or before it; and for every run started
// again.
if (programRunning)
    programStarted();
programStarts.push(programStarted);
programEnds.push(programGone);
