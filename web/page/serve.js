// Serves a folder of static files on 127.0.0.1, as any static host would:
// `node serve.js FOLDER [PORT]` prints the address. Only regular files inside
// the folder are served, and only to GET and HEAD.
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

// Far more than a browser opens (six a host), far fewer than the usual limit
// of 1024 descriptors. Past it the oldest connection with nothing being
// answered is closed, so clients that connect and send nothing cannot shut
// everyone else out; and a request must arrive in seconds, not Node's minutes.
const maxConnections = 64;
const limits = { headersTimeout: 5000, requestTimeout: 10000, connectionsCheckingInterval: 500 };

function notFound(response) {
    response.writeHead(404, { "Content-Type": "text/plain" }).end("Not found\n");
}

// A file that is there but cannot be read is forbidden; a name that leads to
// nothing is not found; anything else is the server's fault.
function failed(response, error) {
    const missing = ["ENOENT", "ENOTDIR", "ELOOP", "ENAMETOOLONG"];
    const status = error.code === "EACCES" || error.code === "EPERM" ? 403
        : missing.includes(error.code) ? 404 : 500;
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

// Where the descriptor leads, as the kernel has it: what was opened, not what
// the name would lead to now.
function openedPath(fd, done) {
    fs.readlink(`/proc/self/fd/${fd}`, done);
}

// Opened first, then what was opened is checked, and the answer is read from
// that descriptor: a name checked, then opened again, may lead elsewhere by
// then (a folder swapped for a link). Non-blocking, so that a FIFO is refused
// at once rather than waiting for a writer.
function sendFile(root, name, request, response) {
    fs.open(name, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK, (openError, fd) => {
        if (openError) {
            failed(response, openError);
            return;
        }
        const refuse = (error) => {
            fs.close(fd, () => {});
            if (error)
                failed(response, error);
            else
                notFound(response);
        };
        openedPath(fd, (linkError, file) => {
            if (linkError || !file.startsWith(root + path.sep)) {
                refuse(linkError);
                return;
            }
            fs.fstat(fd, (statError, stats) => {
                if (statError || !stats.isFile()) {
                    refuse(statError);
                    return;
                }
                response.writeHead(200, {
                    "Content-Type": types[path.extname(file)] || "application/octet-stream",
                    "Content-Length": stats.size,
                    "Cache-Control": "no-cache",
                });
                if (request.method === "HEAD" || stats.size === 0) {
                    fs.close(fd, () => {});
                    response.end();
                    return;
                }
                // Exactly the length announced, even if the file grows meanwhile
                // (a rebuild writing the site). One cut short leaves the answer
                // short of it: the connection is ended, or the client would take
                // the next answer for the rest. Past the status line an error can
                // only cut the answer short; a client that goes away closes the
                // file.
                const contents = fs.createReadStream(null, { fd, start: 0, end: stats.size - 1 });
                contents.on("end", () => {
                    if (contents.bytesRead < stats.size)
                        response.destroy();
                });
                pipeline(contents, response, () => {});
            });
        });
    });
}

// Keeps at most maxConnections open: a new one beyond that closes the oldest
// with no answer under way (itself, if every other one is being answered).
function limitConnections(server) {
    const open = new Set();
    const answering = new Map();
    server.on("connection", (socket) => {
        open.add(socket);
        socket.on("close", () => {
            open.delete(socket);
            answering.delete(socket);
        });
        if (open.size > maxConnections) {
            for (const other of open) {
                if (!answering.get(other)) {
                    other.destroy();
                    break;
                }
            }
        }
    });
    server.on("request", (request, response) => {
        const socket = request.socket;
        answering.set(socket, (answering.get(socket) || 0) + 1);
        response.on("close", () => {
            if (answering.has(socket))
                answering.set(socket, answering.get(socket) - 1);
        });
    });
}

function serveFolder(folder, port, ready) {
    const root = fs.realpathSync(folder);
    const server = http.createServer(limits, (request, response) => {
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
        // A name that leads outside the folder by its .. is not found before
        // anything is opened; one that leads out by a link, once it is opened.
        const wanted = path.join(root, name);
        if (!wanted.startsWith(root + path.sep)) {
            notFound(response);
            return;
        }
        sendFile(root, wanted, request, response);
    });
    limitConnections(server);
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
    if (!fs.existsSync("/proc/self/fd")) {
        console.error("cannot serve: checking what each request opens needs Linux's /proc/self/fd");
        process.exit(1);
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
