// web/page/serve.js serves the folder's files and nothing outside it,
// whatever the request's path says; only on 127.0.0.1, only GET and HEAD.
// A file it cannot read gets an error status and the server goes on; a bad
// port is one line, not a stack trace.
"use strict";

const assert = require("assert");
const { spawn, spawnSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const serveScript = path.join(__dirname, "../../web/page/serve.js");
const { serveFolder } = require(serveScript);

const top = fs.mkdtempSync(path.join(os.tmpdir(), "twinfacets-serve-"));
const site = path.join(top, "site");
fs.mkdirSync(site);
fs.writeFileSync(path.join(site, "index.html"), "<p>page</p>");
fs.writeFileSync(path.join(site, "twinfacets.wasm"), "wasm");
fs.writeFileSync(path.join(top, "secret.txt"), "outside");
fs.symlinkSync(path.join(top, "secret.txt"), path.join(site, "link.txt"));
// A folder beside the site whose name starts with the site's.
fs.mkdirSync(path.join(top, "site-old"));
fs.writeFileSync(path.join(top, "site-old", "old.txt"), "outside");
fs.writeFileSync(path.join(site, "unreadable.js"), "unreadable");
fs.chmodSync(path.join(site, "unreadable.js"), 0o000);

// Root reads every file whatever its mode: as root the server is run by
// nobody, who can then read the folder but not that file.
const asRoot = process.getuid && process.getuid() === 0;
const serverUser = asRoot ? { uid: 65534, gid: 65534 } : {};
if (asRoot)
    fs.chmodSync(top, 0o755);

function request(address, method, target) {
    return new Promise((resolve, reject) => {
        const url = new URL(address);
        // The path as written: no client-side normalisation of "..".
        const sent = http.request({ host: url.hostname, port: url.port, method, path: target },
            (response) => {
                let body = "";
                response.on("data", (chunk) => { body += chunk; });
                response.on("end", () => resolve({ status: response.statusCode, body,
                    type: response.headers["content-type"] }));
            });
        sent.on("error", reject);
        sent.end();
    });
}

const cases = [
    { what: "the folder's page", method: "GET", path: "/", status: 200, body: "<p>page</p>" },
    { what: "WebAssembly typed for streaming", method: "GET", path: "/twinfacets.wasm", status: 200,
      type: "application/wasm" },
    { what: "dot-dot", method: "GET", path: "/../secret.txt", status: 404 },
    { what: "encoded dot-dot", method: "GET", path: "/%2e%2e/secret.txt", status: 404 },
    { what: "encoded slash", method: "GET", path: "/..%2fsecret.txt", status: 404 },
    { what: "a sibling folder sharing the name's start", method: "GET",
      path: "/..%2fsite-old/old.txt", status: 404 },
    { what: "a link leading out", method: "GET", path: "/link.txt", status: 404 },
    { what: "a missing file", method: "GET", path: "/none.js", status: 404 },
    { what: "a bad escape", method: "GET", path: "/%zz", status: 400 },
    { what: "a write", method: "POST", path: "/index.html", status: 405 },
];

// Runs the request table; the number of cases that failed.
async function requestTable(address, table) {
    let failed = 0;
    for (const c of table) {
        let got;
        try {
            got = await request(address, c.method, c.path);
        } catch (error) {
            failed += 1;
            console.log(`${c.what} (${c.method} ${c.path}): no answer (${error.message})`);
            continue;
        }
        const problems = [];
        if (got.status !== c.status)
            problems.push(`status ${got.status}, expected ${c.status}`);
        if (c.body !== undefined && got.body !== c.body)
            problems.push(`body ${JSON.stringify(got.body)}`);
        if (c.type !== undefined && got.type !== c.type)
            problems.push(`type ${got.type}, expected ${c.type}`);
        if (got.body.includes("outside") || got.body.includes("unreadable"))
            problems.push("served a file it must not");
        if (problems.length) {
            failed += 1;
            console.log(`${c.what} (${c.method} ${c.path}): ${problems.join("; ")}`);
        }
    }
    return failed;
}

// The server as `scripts/web serve` starts it, in a process of its own;
// resolves to the process and the address it prints.
function startServerProcess() {
    return new Promise((resolve, reject) => {
        const child = spawn(process.execPath, [serveScript, site, "0"],
            { ...serverUser, stdio: ["ignore", "pipe", "pipe"] });
        let out = "";
        let err = "";
        child.stdout.on("data", (chunk) => {
            out += chunk;
            const found = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
            if (found)
                resolve({ child, address: found[0], errors: () => err });
        });
        child.stderr.on("data", (chunk) => { err += chunk; });
        child.on("exit", (status) => reject(new Error(`server ended with ${status}: ${err}`)));
    });
}

// An unreadable file, then the page again: the server must still be there.
const readErrorCases = [
    { what: "a file it may not read", method: "GET", path: "/unreadable.js", status: 403 },
    { what: "the page after that", method: "GET", path: "/", status: 200, body: "<p>page</p>" },
    { what: "a file it may not read, HEAD", method: "HEAD", path: "/unreadable.js", status: 403 },
    { what: "the page once more", method: "GET", path: "/", status: 200, body: "<p>page</p>" },
];

async function readErrors() {
    const { child, address, errors } = await startServerProcess();
    try {
        const failed = await requestTable(address, readErrorCases);
        if (child.exitCode !== null)
            return failed + 1;
        if (errors() !== "") {
            console.log(`the server wrote on standard error:\n${errors()}`);
            return failed + 1;
        }
        return failed;
    } finally {
        child.removeAllListeners("exit");
        child.kill();
    }
}

// Bad ports, and one in use: one line saying so, and no stack trace.
function badPorts(portInUse) {
    let failed = 0;
    for (const port of ["abc", "99999", "-1", "1.5", String(portInUse)]) {
        const run = spawnSync(process.execPath, [serveScript, site, port],
            { encoding: "utf8", timeout: 10000 });
        const lines = run.stderr.split("\n").filter((line) => line !== "");
        const problems = [];
        if (run.status === 0 || run.status === null)
            problems.push(`status ${run.status}`);
        if (lines.length !== 1 || !/^cannot serve on /.test(lines[0]))
            problems.push(`standard error ${JSON.stringify(run.stderr)}`);
        if (problems.length) {
            failed += 1;
            console.log(`port ${JSON.stringify(port)}: ${problems.join("; ")}`);
        }
    }
    return failed;
}

serveFolder(site, 0, async (server, address) => {
    let failed = 0;
    const total = cases.length + readErrorCases.length + 5;
    try {
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
        assert.strictEqual(server.address().address, "127.0.0.1");
        failed += await requestTable(address, cases);
        failed += await readErrors();
        failed += badPorts(server.address().port);
    } finally {
        server.close();
        fs.rmSync(top, { recursive: true, force: true });
    }
    console.log(failed ? `${failed} of ${total} cases failed` : `${total} cases passed`);
    process.exit(failed ? 1 : 0);
});
