// app/browser/serve.js serves the folder's files and nothing outside it,
// whatever the request's path says; only on 127.0.0.1, only GET and HEAD.
"use strict";

const assert = require("assert");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { serveFolder } = require("../../app/browser/serve.js");

const top = fs.mkdtempSync(path.join(os.tmpdir(), "twinfacets-serve-"));
const site = path.join(top, "site");
fs.mkdirSync(site);
fs.writeFileSync(path.join(site, "index.html"), "<p>page</p>");
fs.writeFileSync(path.join(site, "twinfacets.wasm"), "wasm");
fs.writeFileSync(path.join(top, "secret.txt"), "outside");
fs.symlinkSync(path.join(top, "secret.txt"), path.join(site, "link.txt"));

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
    { what: "a link leading out", method: "GET", path: "/link.txt", status: 404 },
    { what: "a missing file", method: "GET", path: "/none.js", status: 404 },
    { what: "a bad escape", method: "GET", path: "/%zz", status: 400 },
    { what: "a write", method: "POST", path: "/index.html", status: 405 },
];

serveFolder(site, 0, async (server, address) => {
    let failed = 0;
    try {
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
        assert.strictEqual(server.address().address, "127.0.0.1");
        for (const c of cases) {
            const got = await request(address, c.method, c.path);
            const problems = [];
            if (got.status !== c.status)
                problems.push(`status ${got.status}, expected ${c.status}`);
            if (c.body !== undefined && got.body !== c.body)
                problems.push(`body ${JSON.stringify(got.body)}`);
            if (c.type !== undefined && got.type !== c.type)
                problems.push(`type ${got.type}, expected ${c.type}`);
            if (got.body.includes("outside"))
                problems.push("served a file from outside the folder");
            if (problems.length) {
                failed += 1;
                console.log(`${c.what} (${c.method} ${c.path}): ${problems.join("; ")}`);
            }
        }
    } finally {
        server.close();
        fs.rmSync(top, { recursive: true, force: true });
    }
    console.log(failed ? `${failed} of ${cases.length} cases failed` : `${cases.length} cases passed`);
    process.exit(failed ? 1 : 0);
});
