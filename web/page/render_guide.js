// Renders the guide (docs/guide.md) into the site as guide.html, beside the
// live program, with markdown-it; and the Markdown pages it links to
// (README.md, docs/*.md) as plain pages, so that their links and anchors
// work from disk too. Beside each picture the program made, a control that
// puts the live program in that picture's state; beside each edit's
// `scripts/try NAME`, a control that runs that edit's build in its place;
// and the shader editor's place, where the guide marks it.
//
//   node render_guide.js TOP SITE [REPOSITORY_URL]
//
// REPOSITORY_URL, where the tree is published (".../blob/main"): links to
// its other files go there. Without one they stay as text naming the file:
// a static site has no copy of the tree to link to.
"use strict";

const fs = require("fs");
const path = require("path");
const MarkdownIt = require("markdown-it");

// The Markdown pages of the tree that become pages of the site.
const pages = {
    "docs/guide.md": "guide.html",
    "docs/platforms.md": "platforms.html",
    "docs/checks.md": "checks.html",
    "README.md": "readme.html",
};
const pictureTypes = new Set([".png", ".gif", ".svg"]);

// GitHub's anchor for a heading: lower case, only letters, digits, spaces,
// hyphens and underscores kept, each space a hyphen; a repeat gets -1, -2.
function githubSlug(text, taken) {
    const base = text.trim().toLowerCase().replace(/[^\p{L}\p{M}\p{N}\p{Pc} -]/gu, "")
        .replace(/ /g, "-");
    let slug = base;
    for (let k = 1; taken.has(slug); ++k)
        slug = `${base}-${k}`;
    taken.add(slug);
    return slug;
}

// The keys the page can press (page.js's), by the tables' names.
const pageKeys = new Set(["Left", "Right", "Up", "Down", "r", "w", "c", "x", "space"]);

// "Left*40,Up*45" as [["Left", 40], ["Up", 45]]; "-": none.
function parseKeys(text, where) {
    if (text === "-")
        return [];
    return text.split(",").map((item) => {
        const match = /^([A-Za-z]+)(?:\*([1-9][0-9]*))?$/.exec(item);
        if (!match)
            throw new Error(`${where}: not KEY or KEY*COUNT: ${item}`);
        if (!pageKeys.has(match[1]))
            throw new Error(`${where}: the page has no key ${match[1]} to press`);
        return [match[1], Number(match[2] || 1)];
    });
}

// The rows of a picture table: NAME SIZE KEYS PICTURE REST.
function readTable(file) {
    const rows = [];
    fs.readFileSync(file, "utf8").split("\n").forEach((line, index) => {
        if (!/^[a-z]/.test(line))
            return;
        const where = `${file}:${index + 1}`;
        const match = /^(\S+)\s+([0-9]+)x([0-9]+)\s+(\S+)\s+(\S+)\s+(.+)$/.exec(line);
        if (!match)
            throw new Error(`${where}: not NAME WIDTHxHEIGHT KEYS PICTURE ...`);
        rows.push({ name: match[1], width: Number(match[2]), height: Number(match[3]),
                    keys: parseKeys(match[4], where), rest: match[6].trim() });
    });
    return rows;
}

// Every state the guide's controls can put the program in, by picture
// (its path under docs/), and every edit with what to look for.
function readStates(top) {
    const pictures = {};
    const edits = {};
    for (const row of readTable(path.join(top, "docs/pictures.txt")))
        pictures[row.name] = { edit: "", width: row.width, height: row.height, keys: row.keys };
    for (const row of readTable(path.join(top, "docs/try/edits.txt"))) {
        edits[row.name] = row.rest;
        pictures[`try/${row.name}.png`] =
            { edit: row.name, width: row.width, height: row.height, keys: row.keys };
    }
    return { pictures, edits };
}

// The line in docs/guide.md (a comment, unseen elsewhere) where the guide's
// page has the shader editor.
const editorMark = "<!-- the shader editor -->";

const keySymbols = { Left: "←", Right: "→", Up: "↑", Down: "↓" };

// "R, ← ×40, ↑ ×45": what the control presses, as a reader would.
function describeKeys(keys) {
    return ["R"].concat(keys.map(([key, count]) => {
        const name = keySymbols[key] || (key === "space" ? "Space" : key.toUpperCase());
        return count > 1 ? `${name} ×${count}` : name;
    })).join(", ");
}

function escapeHtml(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;");
}

// Where a link of the page at `from` (a path of the tree) leads in the site:
// { href } or, for a file the site has no page or copy of and no repository
// to link to, { text } naming it.
function siteLink(href, from, repository, copies) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(href) || href.startsWith("#"))
        return { href };
    const hash = href.indexOf("#");
    const file = hash < 0 ? href : href.slice(0, hash);
    const anchor = hash < 0 ? "" : href.slice(hash);
    // A folder keeps its closing slash.
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(from), file));
    if (target.startsWith("../"))
        throw new Error(`${from}: a link out of the tree: ${href}`);
    if (pages[target])
        return { href: pages[target] + anchor };
    if (pictureTypes.has(path.extname(target))) {
        copies.add(target);
        return { href: target };
    }
    if (repository)
        return { href: `${repository.replace(/\/$/, "")}/${target}${anchor}` };
    return { text: target };
}

// A PNG's or GIF's size from its header; an SVG's from its root's width and height.
function pictureSize(file) {
    const bytes = fs.readFileSync(file);
    if (path.extname(file) === ".png")
        return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
    if (path.extname(file) === ".gif")
        return { width: bytes.readUInt16LE(6), height: bytes.readUInt16LE(8) };
    const root = /<svg\b[^>]*>/.exec(bytes.toString("utf8"));
    const width = root && /\swidth="(\d+(?:\.\d+)?)"/.exec(root[0]);
    const height = root && /\sheight="(\d+(?:\.\d+)?)"/.exec(root[0]);
    if (!width || !height)
        throw new Error(`${file}: no width and height on its <svg>`);
    return { width: Math.round(Number(width[1])), height: Math.round(Number(height[1])) };
}

function makeRenderer(from, options) {
    const md = new MarkdownIt({ html: true });
    const { top, repository, copies, states, controls } = options;
    const taken = new Set();

    // Headings get GitHub's anchors, so that a link into the guide from
    // anywhere reads the same here as on the repository's web view.
    md.core.ruler.push("github_anchors", (state) => {
        state.tokens.forEach((token, index) => {
            if (token.type !== "heading_open")
                return;
            const inline = state.tokens[index + 1];
            const text = inline.children.filter((t) => t.type === "text" || t.type === "code_inline")
                .map((t) => t.content).join("");
            token.attrSet("id", githubSlug(text, taken));
        });
    });

    // A code block or a table wider than the page scrolls: the keyboard can
    // reach it to scroll it.
    const fence = md.renderer.rules.fence;
    md.renderer.rules.fence = (...args) => fence(...args).replace(/^<pre>/, "<pre tabindex=\"0\">");
    md.renderer.rules.table_open = () => "<table tabindex=\"0\">\n";

    md.core.ruler.push("site_links", (state) => {
        for (const block of state.tokens) {
            // The links open at each depth, so that a link made a span
            // closes as one.
            const open = [];
            for (const token of block.children || []) {
                if (token.type === "link_open") {
                    const link = siteLink(token.attrGet("href"), from, repository, copies);
                    if (link.href !== undefined) {
                        token.attrSet("href", link.href);
                    } else {
                        token.tag = "span";
                        token.attrs = [["class", "tree-file"], ["title", `in the source tree: ${link.text}`]];
                    }
                    open.push(token);
                } else if (token.type === "link_close") {
                    token.tag = open.pop().tag;
                } else if (token.type === "image") {
                    const src = siteLink(token.attrGet("src"), from, repository, copies).href;
                    if (src === undefined)
                        throw new Error(`${from}: a picture the site cannot show: ${token.attrGet("src")}`);
                    token.attrSet("src", src);
                    // markdown-it's alt text drops a line break between
                    // two words instead of leaving a space.
                    for (const part of token.children || []) {
                        if (part.type === "softbreak") {
                            part.type = "text";
                            part.content = " ";
                        }
                    }
                    // Fetched as the reader comes near, its place kept
                    // meanwhile, so that an anchor below lands where it
                    // will stay.
                    const { width, height } = pictureSize(path.join(top, src));
                    token.attrSet("width", String(width));
                    token.attrSet("height", String(height));
                    token.attrSet("loading", "lazy");
                }
            }
        }
    });

    if (!controls)
        return md;

    // Beside a picture the program made: put the live program there.
    const image = md.renderer.rules.image;
    md.renderer.rules.image = (tokens, index, settings, env, self) => {
        const token = tokens[index];
        const name = path.posix.relative("docs", token.attrGet("src"));
        const shown = image(tokens, index, settings, env, self);
        const picture = states.pictures[name];
        if (!picture)
            return shown;
        const id = `show-${name.replace(/[^a-z0-9]+/g, "-").replace(/-png$/, "")}`;
        env.shown.push(name);
        const query = (picture.edit ? `edit=${picture.edit}&` : "") + `show=${encodeURIComponent(name)}`;
        const edit = picture.edit ? `the edit ${picture.edit}, ` : "";
        return `${shown}<a class="show" id="${id}" href="guide.html?${escapeHtml(query)}#${id}" ` +
            `data-picture="${escapeHtml(name)}">Show this live: ${edit}` +
            `${escapeHtml(describeKeys(picture.keys))} at ${picture.width}×${picture.height}</a>`;
    };

    // Where the guide marks it, the shader editor's place: guide.js loads
    // the editor into it as the reader comes near.
    const htmlBlock = md.renderer.rules.html_block;
    md.renderer.rules.html_block = (tokens, index, settings, env, self) => {
        if (tokens[index].content.trim() !== editorMark)
            return htmlBlock(tokens, index, settings, env, self);
        env.editors += 1;
        return "<section id=\"shaders\" aria-labelledby=\"shaders-title\">\n" +
            "<h3 id=\"shaders-title\">The four shader texts, editable here</h3>\n" +
            "<p id=\"shaders-status\" role=\"status\">The editor loads as this part of the " +
            "page comes into view.</p>\n</section>\n";
    };

    // After `scripts/try NAME`: run that edit's build in the live program.
    const codeBlock = md.renderer.rules.fence;
    md.renderer.rules.fence = (tokens, index, settings, env, self) => {
        const shown = codeBlock(tokens, index, settings, env, self);
        const runs = tokens[index].content.split("\n")
            .map((line) => /^scripts\/try ([a-z0-9-]+)\s*$/.exec(line.trim()))
            .filter((match) => match && states.edits[match[1]] !== undefined)
            .map((match) => match[1]);
        return shown + runs.map((name) => {
            env.run.push(name);
            return `<p class="run" id="run-${name}" data-edit="${name}">` +
                `<a class="run-edit" href="guide.html?edit=${name}#run-${name}">Run the edit ` +
                `${name} in the live program</a> <a class="run-back" href="guide.html#run-${name}">` +
                `Back to the program as it is</a></p>\n`;
        }).join("");
    };
    return md;
}

function render(top, site, repository) {
    const states = readStates(top);
    const copies = new Set();
    const templates = {
        guide: fs.readFileSync(path.join(__dirname, "guide.html"), "utf8"),
        doc: fs.readFileSync(path.join(__dirname, "doc.html"), "utf8"),
    };
    // The program's on-screen keys, as its own page has them.
    const controls = / *<div id="controls"[\s\S]*?<\/div>/
        .exec(fs.readFileSync(path.join(__dirname, "index.html"), "utf8"));
    if (!controls)
        throw new Error("index.html: no on-screen keys (<div id=\"controls\">)");
    const report = {};
    for (const [from, to] of Object.entries(pages)) {
        const guide = to === "guide.html";
        const env = { shown: [], run: [], editors: 0 };
        const md = makeRenderer(from, { top, repository, copies, states, controls: guide });
        const source = fs.readFileSync(path.join(top, from), "utf8");
        // The introduction shows `scripts/try` with an edit that a section
        // tries later: that section's control, the last, keeps the id the
        // edit's page links to.
        const body = md.render(source, env).replace(/<p class="run" id="run-([a-z0-9-]+)"/g,
            (control, name, at, whole) =>
                (whole.includes(`id="run-${name}"`, at + control.length) ? "<p class=\"run\"" :
                    control));
        const heading = /^# (.+)$/m.exec(source);
        const title = heading ? heading[1].replace(/[`*]/g, "") : from;
        const fill = { "@TITLE@": escapeHtml(title), "@SOURCE@": from, "@BODY@": body,
                       "@STATES@": JSON.stringify(states).replace(/</g, "\\u003c"),
                       "@CONTROLS@": controls[0] };
        const html = (guide ? templates.guide : templates.doc)
            .replace(/@(TITLE|SOURCE|BODY|STATES|CONTROLS)@/g, (key) => fill[key]);
        fs.writeFileSync(path.join(site, to), html);
        if (guide)
            report.guide = env;
    }
    for (const file of copies) {
        // The docs tests hold the tree's links; a picture still to come
        // leaves a gap in the page, not a failed build.
        if (!fs.existsSync(path.join(top, file))) {
            console.log(`render_guide: ${file} is not in the tree yet`);
            continue;
        }
        fs.mkdirSync(path.join(site, path.dirname(file)), { recursive: true });
        fs.copyFileSync(path.join(top, file), path.join(site, file));
    }
    // An edit the guide names nowhere can be run from no control.
    const missing = Object.keys(states.edits).filter((name) => !report.guide.run.includes(name));
    for (const name of missing)
        console.log(`render_guide: the guide has no \`scripts/try ${name}\`: no control runs it`);
    if (report.guide.editors !== 1)
        throw new Error(`docs/guide.md: ${report.guide.editors} lines "${editorMark}", not one`);
    return report.guide;
}

module.exports = { githubSlug, siteLink, render, readStates, describeKeys, editorMark };

if (require.main === module) {
    const [top, site, repository] = process.argv.slice(2);
    if (!top || !site) {
        console.error("usage: node render_guide.js TOP SITE [REPOSITORY_URL]");
        process.exit(2);
    }
    render(top, site, repository || "");
}
