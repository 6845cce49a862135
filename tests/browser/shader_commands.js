// The commands for the guide page's shader editor, in every engine; each
// first brings the editor into sight, as a reader scrolls to it, and waits
// for it to be loaded and hold the running build's texts:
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
//   shader-layout     how the editor fits the page's width: the page's
//                     width and the window's, what in the editor reaches
//                     past the window or scrolls sideways, its smallest
//                     text, its lowest control, and how many lines in
//                     sight have their numbers elsewhere
//   active            the id of the element that has the focus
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
    const editorReady = async () => {
        await evaluate(() => document.getElementById("shaders").scrollIntoView({ block: "start" }));
        await engine().waitFor(() => {
            const build = document.getElementById("shaders-build");
            return build !== null && !build.disabled;
        }, 20000);
    };
    const press = async (id) => {
        await editorReady();
        await evaluate((id) => document.getElementById(id).click(), id);
        await framesPassed(2);
        return JSON.stringify(await evaluate(() => document.getElementById("shaders-status").textContent));
    };
    return {
        async "shader-edit"([k, find, replace]) {
            await editorReady();
            const edited = await evaluate((k, find, replace, read) => {
                const text = new Function(`return (${read})`)()(k);
                if (!text.includes(find))
                    return null;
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
            await editorReady();
            return JSON.stringify(await evaluate(() => document.getElementById("shaders-status").textContent));
        },
        async "shader-texts"() {
            await editorReady();
            const texts = await evaluate((read) => [0, 1, 2, 3].map(new Function(`return (${read})`)()),
                                         editorText.toString());
            return JSON.stringify(texts);
        },
        async "shader-focused"() {
            return JSON.stringify(String(await evaluate(() => Array.from(
                document.querySelectorAll("#shaders .cm-editor"),
                (editor) => editor.contains(document.activeElement)).indexOf(true))));
        },
        async "shader-layout"() {
            await editorReady();
            // The editor measures its lines in animation frames.
            await framesPassed(2);
            return JSON.stringify(await evaluate(() => {
                const width = document.documentElement.clientWidth;
                const overflowing = [];
                const scrolling = [];
                let smallestText = Infinity;
                let lowestControl = Infinity;
                const describe = (element) => element.id ? `#${element.id}` :
                    `${element.tagName.toLowerCase()}.${element.className}`;
                for (const element of document.querySelectorAll("#shaders, #shaders *")) {
                    const style = getComputedStyle(element);
                    const box = element.getBoundingClientRect();
                    if (style.display === "none" || box.width === 0)
                        continue;
                    if (box.left < -0.5 || box.right > width + 0.5)
                        overflowing.push(`${describe(element)} from ${box.left} to ${box.right}`);
                    if (element.scrollWidth > element.clientWidth + 1 && style.overflowX !== "visible" &&
                        style.overflowX !== "hidden")
                        scrolling.push(`${describe(element)}: ${element.scrollWidth} px in ${element.clientWidth}`);
                    if (Array.from(element.childNodes).some((node) =>
                        node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== ""))
                        smallestText = Math.min(smallestText, parseFloat(style.fontSize));
                    if (element.matches("button"))
                        lowestControl = Math.min(lowestControl, box.height);
                }
                // Each line in sight has its number beside its first row (the
                // editor measures lines out of sight as they come into it).
                let numbersAstray = 0;
                for (const editor of document.querySelectorAll("#shaders .cm-editor")) {
                    const numbers = Array.from(editor.querySelectorAll(".cm-lineNumbers .cm-gutterElement"))
                        .filter((number) => number.offsetHeight > 0);
                    editor.querySelectorAll(".cm-line").forEach((line, k) => {
                        const top = line.getBoundingClientRect().top;
                        if (top < 0 || top > window.innerHeight)
                            return;
                        const number = numbers.find((element) => element.textContent === String(k + 1));
                        if (!number || Math.abs(number.getBoundingClientRect().top - top) > 2)
                            ++numbersAstray;
                    });
                }
                return { pageWidth: document.documentElement.scrollWidth, viewportWidth: width,
                         overflowing, scrolling, smallestText, lowestControl, numbersAstray };
            }));
        },
        async active() {
            return JSON.stringify(await evaluate(() =>
                (document.activeElement ? document.activeElement.id : "")));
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
