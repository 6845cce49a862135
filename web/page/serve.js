// Serves a folder of static files on 127.0.0.1, as any static host would:
// `node serve.js FOLDER [PORT]` prints the address. Only files inside the
// folder are served, and only to GET and HEAD.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");
const { pipeline } = require("stream");

const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
};

function notFound(response) {
    response.writeHead(404, { "Content-Type": "text/plain" }).end("Not found\n");
}

// A file that is there but cannot be read is forbidden; one gone since it
// was looked up is not found; anything else is the server's fault.
function failed(response, error) {
    const status = error.code === "EACCES" || error.code === "EPERM" ? 403
        : error.code === "ENOENT" ? 404 : 500;
    response.writeHead(status, { "Content-Type": "text/plain" }).end(`${http.STATUS_CODES[status]}\n`);
}

// A port as the command line gives it: a whole number from 0 to 65535, or
// null.
function parsePort(text) {
    if (!/^[0-9]{1,5}$/.test(text))
        return null;
    const port = Number(text);
    return port <= 65535 ? port : null;
}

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
        if (!file || !file.startsWith(root + path.sep)) {
            notFound(response);
            return;
        }
        // Opened before anything is answered, so that a file that cannot be
        // read (its mode, or gone since) gets an error status, not a crash.
        fs.open(file, "r", (openError, fd) => {
            if (openError) {
                failed(response, openError);
                return;
            }
            fs.fstat(fd, (statError, stats) => {
                if (statError || !stats.isFile()) {
                    fs.close(fd, () => {});
                    if (statError)
                        failed(response, statError);
                    else
                        notFound(response);
                    return;
                }
                response.writeHead(200, {
                    "Content-Type": types[path.extname(file)] || "application/octet-stream",
                    "Content-Length": stats.size,
                    "Cache-Control": "no-cache",
                });
                if (request.method === "HEAD") {
                    fs.close(fd, () => {});
                    response.end();
                    return;
                }
                // Past the status line an error can only cut the answer short;
                // a client that goes away closes the file.
                pipeline(fs.createReadStream(null, { fd }), response, () => {});
            });
        });
    });
    server.listen(port, "127.0.0.1", () => ready(server, `http://127.0.0.1:${server.address().port}/`));
    return server;
}

module.exports = { serveFolder, parsePort };

if (require.main === module) {
    const folder = process.argv[2];
    const port = parsePort(process.argv[3] || "8000");
    if (!folder || !fs.existsSync(path.join(folder, "index.html"))) {
        console.error(`usage: node serve.js FOLDER [PORT]: FOLDER must hold index.html`);
        process.exit(2);
    }
    if (port === null) {
        console.error(`cannot serve on port ${JSON.stringify(process.argv[3])}: a port is a whole number from 0 to 65535`);
        process.exit(2);
    }
    serveFolder(folder, port, (server, address) => {
        console.log(`TwinFacets is served at ${address} (Ctrl+C ends it)`);
    }).on("error", (error) => {
        console.error(`cannot serve on 127.0.0.1:${port}: ${error.message}`);
        process.exit(1);
    });
}
