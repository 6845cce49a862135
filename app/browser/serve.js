// Serves a folder of static files on 127.0.0.1, as any static host would:
// `node serve.js FOLDER [PORT]` prints the address. Only files inside the
// folder are served, and only to GET and HEAD.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");

const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
};

function serveFolder(folder, port, ready) {
    const root = fs.realpathSync(folder);
    const server = http.createServer((request, response) => {
        if (request.method !== "GET" && request.method !== "HEAD") {
            response.writeHead(405, { Allow: "GET, HEAD" }).end();
            return;
        }
        let name;
        try {
            name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
        } catch (error) {
            response.writeHead(400).end();
            return;
        }
        if (name.endsWith("/"))
            name += "index.html";
        // A name that leads outside the folder (.., a link) is not found.
        let file;
        try {
            file = fs.realpathSync(path.join(root, name));
        } catch (error) {
            file = null;
        }
        if (!file || !file.startsWith(root + path.sep) || !fs.statSync(file).isFile()) {
            response.writeHead(404, { "Content-Type": "text/plain" }).end("Not found\n");
            return;
        }
        response.writeHead(200, {
            "Content-Type": types[path.extname(file)] || "application/octet-stream",
            "Content-Length": fs.statSync(file).size,
            "Cache-Control": "no-cache",
        });
        if (request.method === "HEAD")
            response.end();
        else
            fs.createReadStream(file).pipe(response);
    });
    server.listen(port, "127.0.0.1", () => ready(server, `http://127.0.0.1:${server.address().port}/`));
    return server;
}

module.exports = { serveFolder };

if (require.main === module) {
    const folder = process.argv[2];
    const port = Number(process.argv[3] || 8000);
    if (!folder || !fs.existsSync(path.join(folder, "index.html"))) {
        console.error(`usage: node serve.js FOLDER [PORT]: FOLDER must hold index.html`);
        process.exit(2);
    }
    serveFolder(folder, port, (server, address) => {
        console.log(`TwinFacets is served at ${address} (Ctrl+C ends it)`);
    }).on("error", (error) => {
        console.error(`cannot serve on 127.0.0.1:${port}: ${error.message}`);
        process.exit(1);
    });
}
