// The commands for the page's shader editor, in every engine:
//   shader-edit K FIND REPLACE
//                     in the editor of text K (0 smoothVertexSource,
//                     1 smoothFragmentSource, 2 flatVertexSource,
//                     3 flatFragmentSource), the first FIND becomes REPLACE
//                     (both percent-encoded), as a reader's paste does it:
//                     the editor's text selected, the new one inserted
//   shader-build      presses Build
//   shader-restore    presses Restore
//   shader-status     the editor's status line
//   shader-texts      the four texts the editors show
//   shader-focused    the number of the text whose editor has the focus,
//                     -1 for none
//   address           the page's address
//   focus SELECTOR    gives an element the keyboard's focus, as a click
//                     on it would
// These answer with JSON, once the page has drawn frames since.
"use strict";

// The editor's text as it shows it, line by line.
function editorText(k) {
    const content = document.querySelectorAll("#shaders .cm-content")[k];
    return Array.from(content.querySelectorAll(".cm-line"), (line) => line.textContent).join("\n");
}

function shaderCommands(engine, framesPassed) {
    const evaluate = (...args) => engine().evaluate(...args);
    const press = async (id) => {
        await evaluate((id) => document.getElementById(id).click(), id);
        await framesPassed(2);
        return JSON.stringify(await evaluate(() => document.getElementById("shaders-status").textContent));
    };
    return {
        async "shader-edit"([k, find, replace]) {
            const edited = await evaluate((k, find, replace, read) => {
                const text = new Function(`return (${read})`)()(k);
                if (!text.includes(find))
                    return null;
                document.getElementById("shaders").open = true;
                const content = document.querySelectorAll("#shaders .cm-content")[k];
                content.focus();
                document.execCommand("selectAll");
                document.execCommand("insertText", false, text.replace(find, replace));
                return text.replace(find, replace);
            }, Number(k), decodeURIComponent(find), decodeURIComponent(replace), editorText.toString());
            if (edited === null)
                throw new Error(`text ${k} has no ${decodeURIComponent(find)}`);
            // The editor takes the change from the page as its own input.
            await engine().waitFor((k, edited, read) => new Function(`return (${read})`)()(k) === edited,
                                   5000, Number(k), edited, editorText.toString());
            await framesPassed(2);
            return JSON.stringify(edited);
        },
        "shader-build": () => press("shaders-build"),
        "shader-restore": () => press("shaders-restore"),
        async "shader-status"() {
            return JSON.stringify(await evaluate(() => document.getElementById("shaders-status").textContent));
        },
        async "shader-texts"() {
            const texts = await evaluate((read) => [0, 1, 2, 3].map(new Function(`return (${read})`)()),
                                         editorText.toString());
            return JSON.stringify(texts);
        },
        async "shader-focused"() {
            return JSON.stringify(String(await evaluate(() => Array.from(
                document.querySelectorAll("#shaders .cm-editor"),
                (editor) => editor.contains(document.activeElement)).indexOf(true))));
        },
        async focus([selector]) {
            await evaluate((selector) => document.querySelector(selector).focus(), selector);
            return JSON.stringify(selector);
        },
        async address() {
            return JSON.stringify(await evaluate(() => location.href));
        },
    };
}

module.exports = { shaderCommands };
