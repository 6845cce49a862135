// The built site's pages as tabs, history and a screen reader's list of
// pages tell them apart: each page its own title, heading and description;
// each edit's page linking the program's page, the guide's section that
// tries it and the edits before and after it; the program's page listing
// the edits in the guide's order.
//
//   node site_test.js SITE TOP     (TOP: the source tree)
"use strict";

const assert = require("assert");
const fs = require("fs");
const path = require("path");
const { check, endChecks } = require("./checks.js");

const [site, top] = process.argv.slice(2);
if (!site || !top) {
    console.error("usage: node site_test.js SITE TOP");
    process.exit(2);
}

const edits = fs.readFileSync(path.join(top, "docs/try/edits.txt"), "utf8").split("\n")
    .filter((line) => /^[a-z]/.test(line)).map((line) => line.split(/ +/)[0]);
const read = (name) => fs.readFileSync(path.join(site, name), "utf8");
const pages = ["index.html", "guide.html", ...edits.map((name) => `${name}/index.html`)];
const html = Object.fromEntries(pages.map((name) => [name, read(name)]));
const guide = html["guide.html"];

function first(text, pattern) {
    const match = pattern.exec(text);
    return match ? match[1].replace(/<[^>]+>/g, "").trim() : "";
}

check("each page has a title, a heading and a description of its own", () => {
    const parts = { title: /<title>([^<]*)<\/title>/, heading: /<h1[^>]*>([\s\S]*?)<\/h1>/,
                    description: /<meta name="description" content="([^"]*)"/ };
    for (const [part, pattern] of Object.entries(parts)) {
        const seen = new Map();
        for (const page of pages) {
            const text = first(html[page], pattern);
            assert.ok(text !== "", `${page}: no ${part}`);
            assert.ok(!seen.has(text), `${page} and ${seen.get(text)}: the same ${part} "${text}"`);
            seen.set(text, page);
        }
    }
});

check("each edit's page links the program's page, its section of the guide and its neighbours",
    () => {
        edits.forEach((name, k) => {
            const page = html[`${name}/index.html`];
            assert.ok(page.includes('href="../index.html"'), `${name}: no link to the program's page`);
            assert.ok(page.includes(`href="../guide.html#run-${name}"`), `${name}: no link to the guide`);
            assert.ok(guide.includes(` id="run-${name}"`), `${name}: the guide has no #run-${name}`);
            if (k > 0)
                assert.ok(page.includes(`href="../${edits[k - 1]}/index.html" rel="prev"`),
                    `${name}: no link to ${edits[k - 1]}`);
            if (k + 1 < edits.length)
                assert.ok(page.includes(`href="../${edits[k + 1]}/index.html" rel="next"`),
                    `${name}: no link to ${edits[k + 1]}`);
        });
    });

check("the program's page lists the edits in the guide's order", () => {
    const listed = Array.from(html["index.html"].matchAll(/<li><a href="([a-z0-9-]+)\/index.html"/g),
        (match) => match[1]);
    const tried = Array.from(guide.matchAll(/<p class="run" id="run-([a-z0-9-]+)"/g),
        (match) => match[1]);
    assert.deepStrictEqual(listed, tried);
    assert.deepStrictEqual(listed, edits);
});

endChecks();
