// Google's Lighthouse on pages of the site, offline: the site served on
// 127.0.0.1, Debian's Chromium headless, Lighthouse's default run (a
// mid-range phone, its network and CPU simulated). Prints each page's
// accessibility, best-practices and performance scores, with the audits
// that cost it points, and fails where accessibility or best practices is
// under 100.
//
// node lighthouse.js [--without-performance] SITE PAGE...
//                                     (PAGE: "index.html", "NAME/", ...)
// Without the performance score the pages are audited side by side, each
// by a process and a browser of its own (Lighthouse runs one audit at a
// time in a process): it waits more than it works, and only its
// performance figures suffer from a busy processor.
"use strict";

const { execFile } = require("child_process");
const { serveFolder } = require("../../web/page/serve.js");
const puppeteer = require("puppeteer-core");

const required = ["accessibility", "best-practices"];

// What cost a category points: each scored audit under full marks that
// counts towards it, and for accessibility and best practices the
// unweighted ones too, which Lighthouse reports without scoring.
function shortfalls(result, category) {
    return result.categories[category].auditRefs
        .map((ref) => ({ ref, audit: result.audits[ref.id] }))
        .filter(({ ref, audit }) => audit.score !== null && audit.score < 1 &&
            (ref.weight > 0 || category !== "performance"))
        .map(({ audit }) => `${audit.id} (${audit.title}${audit.displayValue ?
            `: ${audit.displayValue}` : ""})`);
}

// One page's report, in lines; `passed` where it has 100 for each
// required category.
async function auditPage(lighthouse, at, name, categories) {
    // Chromium blocks WebGL 2 on llvmpipe without --ignore-gpu-blocklist.
    const browser = await puppeteer.launch({
        executablePath: "/usr/bin/chromium", headless: true,
        args: ["--no-sandbox", "--ignore-gpu-blocklist", "--disable-background-networking"],
    });
    try {
        const page = await browser.newPage();
        // No picture of the whole page: it serves only a report's pictures,
        // and costs a tall page (the guide's) seconds of CPU.
        const run = await lighthouse(at + name, { onlyCategories: categories, logLevel: "error",
                                                  disableFullPageScreenshot: true }, undefined, page);
        const result = run.lhr;
        if (result.runtimeError)
            throw new Error(`${name}: ${result.runtimeError.message}`);
        const lines = [`${name}: ${categories.map((category) =>
            `${category} ${Math.round(result.categories[category].score * 100)}`).join(", ")}`];
        for (const category of categories)
            lines.push(...shortfalls(result, category).map((line) => `    ${category}: ${line}`));
        const passed = required.every((category) => result.categories[category].score === 1);
        return { lines, passed };
    } finally {
        await browser.close();
    }
}

// The child's side: one page, its report as JSON.
async function auditOne(at, name, categories) {
    const { default: lighthouse } = await import("lighthouse");
    console.log(JSON.stringify(await auditPage(lighthouse, at, name, categories.split(","))));
}

function auditInChild(at, name, categories) {
    return new Promise((resolve, reject) => {
        execFile(process.execPath, [__filename, "--one", at, name, categories.join(",")],
            (error, stdout, stderr) => {
                if (error)
                    reject(new Error(`${name}: ${stderr || error.message}`));
                else
                    resolve(JSON.parse(stdout));
            });
    });
}

async function main() {
    const words = process.argv.slice(2);
    if (words[0] === "--one")
        return auditOne(...words.slice(1));
    const withPerformance = words[0] !== "--without-performance";
    const [site, ...pages] = withPerformance ? words : words.slice(1);
    if (!site || pages.length === 0) {
        console.error("usage: node lighthouse.js [--without-performance] SITE PAGE...");
        process.exit(2);
    }
    const categories = withPerformance ? [...required, "performance"] : required;
    const { server, at } = await new Promise((resolve, reject) => {
        const started = serveFolder(site, 0, (server, at) => resolve({ server, at }));
        started.on("error", reject);
    });
    const reports = [];
    try {
        if (withPerformance) {
            const { default: lighthouse } = await import("lighthouse");
            for (const name of pages)
                reports.push(await auditPage(lighthouse, at, name, categories));
        } else {
            reports.push(...await Promise.all(pages.map((name) =>
                auditInChild(at, name, categories))));
        }
    } finally {
        server.close();
    }
    reports.forEach((report) => console.log(report.lines.join("\n")));
    if (!reports.every((report) => report.passed)) {
        console.log(`Lighthouse: ${required.join(" or ")} under 100`);
        process.exit(1);
    }
}

main().catch((error) => {
    console.error(error.stack || String(error));
    process.exit(1);
});
