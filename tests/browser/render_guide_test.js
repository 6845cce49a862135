// The guide rendered into the site (web/page/render_guide.js), from the
// tree's own docs: its numbered sections as h2 headings with GitHub's
// anchors, every anchor a link names found on its page, links to the
// tree's files sent where a static site can follow them, a control by
// every picture and every edit the tables list, and the shader editor's
// place.
//
//   NODE_PATH=/usr/share/nodejs node render_guide_test.js
"use strict";

const assert = require("assert");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { check, endChecks } = require("./checks.js");
const { githubSlug, siteLink, render, readStates } = require("../../web/page/render_guide.js");

const top = path.resolve(__dirname, "../..");

check("anchors follow GitHub's rule", () => {
    const taken = new Set();
    const cases = [
        ["5. The spaces a vertex passes through", "5-the-spaces-a-vertex-passes-through"],
        ["2. A window, a context and OpenGL's functions", "2-a-window-a-context-and-opengls-functions"],
        ["7. The loop, and the road of one key press", "7-the-loop-and-the-road-of-one-key-press"],
        ["Try this: the clear colour", "try-this-the-clear-colour"],
        ["What you now know", "what-you-now-know"],
        ["What you now know", "what-you-now-know-1"],
        ["What you now know", "what-you-now-know-2"],
        ["Dépôt_1 — x", "dépôt_1--x"],
    ];
    for (const [heading, slug] of cases)
        assert.strictEqual(githubSlug(heading, taken), slug, heading);
});

check("links go where a static site can follow them", () => {
    const guide = "docs/guide.md";
    const cases = [
        // href, repository, where it leads
        ["#glossary", "", { href: "#glossary" }],
        ["https://www.glfw.org/docs/3.3/", "", { href: "https://www.glfw.org/docs/3.3/" }],
        ["../README.md#set-up", "", { href: "readme.html#set-up" }],
        ["platforms.md#console", "", { href: "platforms.html#console" }],
        ["checks.md", "", { href: "checks.html" }],
        ["try/first-vertex.png", "", { href: "docs/try/first-vertex.png" }],
        ["diagrams/pipeline.svg", "", { href: "docs/diagrams/pipeline.svg" }],
        ["try/", "", { text: "docs/try/" }],
        ["try/", "https://example.org/tf/blob/main/", { href: "https://example.org/tf/blob/main/docs/try/" }],
        ["../app/main.cpp#L3", "https://example.org/tf/blob/main", { href: "https://example.org/tf/blob/main/app/main.cpp#L3" }],
    ];
    for (const [href, repository, expected] of cases)
        assert.deepStrictEqual(siteLink(href, guide, repository, new Set()), expected, href);
    assert.throws(() => siteLink("../../outside.md", guide, "", new Set()), /out of the tree/);
});

const site = fs.mkdtempSync(path.join(os.tmpdir(), "twinfacets-guide-"));
const report = render(top, site, "");
const states = readStates(top);
const guideSource = fs.readFileSync(path.join(top, "docs/guide.md"), "utf8");
const page = fs.readFileSync(path.join(site, "guide.html"), "utf8");

function ids(html) {
    return new Set(Array.from(html.matchAll(/ id="([^"]+)"/g), (match) => match[1]));
}

check("each numbered section is an h2 of the same title, with GitHub's anchor", () => {
    const sections = Array.from(guideSource.matchAll(/^## ([0-9]+\. .+)$/gm), (match) => match[1]);
    assert.ok(sections.length >= 10, `only ${sections.length} numbered sections`);
    const headings = Array.from(page.matchAll(/<h2 id="([^"]+)">(.+?)<\/h2>/g),
        (match) => [match[1], match[2].replace(/<[^>]+>/g, "").replace(/&#39;|&quot;|&amp;/g,
            (entity) => ({ "&#39;": "'", "&quot;": "\"", "&amp;": "&" })[entity])]);
    for (const title of sections) {
        const heading = headings.find(([, text]) => text === title.replace(/`/g, ""));
        assert.ok(heading, `no h2 "${title}"`);
        assert.strictEqual(heading[0], githubSlug(title.replace(/`/g, ""), new Set()));
    }
});

check("answers stay collapsed, tables and code stay", () => {
    const answers = (guideSource.match(/<details><summary>Answer<\/summary>/g) || []).length;
    assert.ok(answers > 0);
    assert.strictEqual((page.match(/<details><summary>Answer<\/summary>/g) || []).length, answers);
    assert.ok(/<table tabindex="0">[\s\S]*<th>Stage<\/th>/.test(page), "the pipeline's table");
    assert.ok(page.includes("<pre tabindex=\"0\"><code class=\"language-sh\">scripts/try"),
        "a fenced block, which the keyboard can reach to scroll");
});

check("every anchor a page links to is on that page", () => {
    const pages = {};
    for (const name of fs.readdirSync(site).filter((file) => file.endsWith(".html")))
        pages[name] = fs.readFileSync(path.join(site, name), "utf8");
    for (const [name, html] of Object.entries(pages)) {
        for (const [, target, anchor] of html.matchAll(/ href="([a-z]+\.html)?#([^"]+)"/g)) {
            const on = target || name;
            if (!pages[on])
                continue; // index.html: the program's page, built by CMake
            assert.ok(ids(pages[on]).has(decodeURIComponent(anchor)), `${name}: ${on}#${anchor}`);
        }
    }
});

check("every picture the program made has a control that puts the program in its state", () => {
    const shown = Array.from(guideSource.matchAll(/!\[[^\]]*\]\(([^)]+\.png)\)/g), (match) => match[1])
        .filter((name) => states.pictures[name]);
    assert.ok(shown.length >= 8, `only ${shown.length} of the pictures`);
    for (const name of shown) {
        const picture = states.pictures[name];
        const control = new RegExp(`<img src="docs/${name}"[^>]*><a class="show" id="([^"]+)" ` +
            `href="guide.html\\?${picture.edit ? `edit=${picture.edit}&amp;` : ""}` +
            `show=${encodeURIComponent(name)}#\\1" data-picture="${name}">`);
        assert.ok(control.test(page), `no control beside ${name}`);
        assert.ok(fs.existsSync(path.join(site, "docs", name)), `${name} not copied into the site`);
    }
    assert.deepStrictEqual(report.shown.sort(), shown.sort());
});

check("every edit the guide tries has a control that runs it, and one back", () => {
    for (const [, name] of guideSource.matchAll(/^scripts\/try ([a-z0-9-]+)$/gm)) {
        if (states.edits[name] === undefined)
            continue; // its row has not come yet: nothing to run
        assert.ok(page.includes(`<p class="run" id="run-${name}" data-edit="${name}">` +
            `<a class="run-edit" href="guide.html?edit=${name}#run-${name}">`), name);
        assert.ok(page.includes(`<a class="run-back" href="guide.html#run-${name}">`), name);
    }
});

check("each id once on the page, an edit's control's in the section that tries it", () => {
    const all = Array.from(page.matchAll(/ id="([^"]+)"/g), (match) => match[1]);
    assert.deepStrictEqual(all.filter((id, k) => all.indexOf(id) !== k), []);
    const firstSection = page.indexOf("<h2");
    for (const name of Object.keys(states.edits)) {
        const at = page.indexOf(` id="run-${name}"`);
        assert.ok(at < 0 || at > firstSection, `${name}: its control is in the introduction`);
    }
});

check("the shader editor's place is in section 4, where the shaders are taught", () => {
    const places = page.split("<section id=\"shaders\"").length - 1;
    assert.strictEqual(places, 1);
    const at = page.indexOf("<section id=\"shaders\"");
    assert.ok(at > page.indexOf("<h2 id=\"4-how-a-shader-program-is-built\">"), "before section 4");
    assert.ok(at < page.indexOf("<h2 id=\"5-"), "after section 4");
    assert.ok(/<section id="shaders"[^>]*>\s*<h3 id="shaders-title">[^<]+<\/h3>\s*<p id="shaders-status" role="status">/
        .test(page), "its heading and status line");
});

// A PNG's size from its header, an SVG's from its root: as the files have it.
function pictureSize(file) {
    if (file.endsWith(".png")) {
        const bytes = fs.readFileSync(file);
        return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)].map(String);
    }
    return /<svg[^>]* width="(\d+)" height="(\d+)"/.exec(fs.readFileSync(file, "utf8")).slice(1);
}

check("each picture keeps its place and alt text as it waits to load", () => {
    // The guide's pictures, alt text as written, its line breaks spaces.
    const written = Array.from(guideSource.matchAll(/!\[([^\]]*)\]\(([^)\s]+)\)/g),
        (match) => [path.posix.join("docs", match[2]), match[1].replace(/\s+/g, " ")]);
    assert.ok(written.length > 0);
    for (const [src, alt] of written) {
        const tag = new RegExp(`<img src="${src}" alt="([^"]*)" width="(\\d+)" height="(\\d+)" ` +
            "loading=\"lazy\">").exec(page);
        assert.ok(tag, `${src}: no <img> with its size and loading="lazy"`);
        assert.strictEqual(tag[1], alt.replace(/&/g, "&amp;").replace(/"/g, "&quot;"), src);
        assert.deepStrictEqual([tag[2], tag[3]], pictureSize(path.join(top, src)), src);
    }
});

check("the live program's keys are the program page's own", () => {
    const controls = /<div id="controls"[\s\S]*?<\/div>/.exec(
        fs.readFileSync(path.join(top, "web/page/index.html"), "utf8"))[0];
    assert.ok(page.includes(controls));
});

fs.rmSync(site, { recursive: true, force: true });
endChecks();
