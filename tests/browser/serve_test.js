// web/page/serve.js serves the folder's files and nothing outside it,
// whatever the request's path says, even while a folder in it is swapped for a
// link; only on 127.0.0.1, only GET and HEAD. A file it cannot read gets an
// error status and the server goes on; a FIFO is refused at once; an answer is
// the length it announces while the file changes; connections that send
// nothing, or too slowly, shut no one out. A bad port is one line, not a stack
// trace.
"use strict";

const assert = require("assert");
const { spawn, spawnSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const net = require("net");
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
// A folder that is swapped for a link leading out while it is asked for.
fs.mkdirSync(path.join(site, "swapped"));
fs.writeFileSync(path.join(site, "swapped", "file.txt"), "inside");
fs.mkdirSync(path.join(top, "elsewhere"));
fs.writeFileSync(path.join(top, "elsewhere", "file.txt"), "outside");
spawnSync("mkfifo", [path.join(site, "fifo")]);

// Root reads every file whatever its mode: as root the server is run by
// nobody, who can then read the folder but not that file.
const asRoot = process.getuid && process.getuid() === 0;
const serverUser = asRoot ? { uid: 65534, gid: 65534 } : {};
if (asRoot)
    fs.chmodSync(top, 0o755);

function request(address, method, target, timeout = 10000) {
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
        sent.setTimeout(timeout, () => sent.destroy(new Error(`no answer in ${timeout} ms`)));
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
            got = await request(address, c.method, c.path, c.timeout);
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

// The server as `scripts/web serve` starts it, in a process of its own, with
// the usual limit of 1024 descriptors; resolves to the process and the address
// it prints.
function startServerProcess() {
    return new Promise((resolve, reject) => {
        const child = spawn("sh", ["-c", 'ulimit -n 1024 && exec "$0" "$@"',
            process.execPath, serveScript, site, "0"],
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

// Asked for at once, more of them than Node has threads to open files with:
// a FIFO that blocked its opener would leave none for the page.
const fifoCases = [1, 2, 3, 4, 5, 6].map(() =>
    ({ what: "a FIFO", method: "GET", path: "/fifo", status: 404, timeout: 3000 })).concat(
    [{ what: "the page after the FIFOs", method: "GET", path: "/", status: 200,
       body: "<p>page</p>", timeout: 3000 }]);

// Runs `check` on a server process of its own; the number of cases that
// failed, and one more if the server ended or wrote on standard error.
async function onServerProcess(check) {
    const { child, address, errors } = await startServerProcess();
    try {
        const failed = await check(address);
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

async function fifos(address) {
    const each = await Promise.all(fifoCases.slice(0, -1).map((c) => requestTable(address, [c])));
    return each.reduce((a, b) => a + b, 0) + await requestTable(address, fifoCases.slice(-1));
}

// A folder of the site swapped again and again for a link to a folder outside
// it, by another process, while it is asked for: whichever moment a swap
// falls on, no answer may come from outside.
async function swappedFolder(address) {
    const folder = path.join(site, "swapped");
    const kept = `${folder}.kept`;
    const swapper = spawn(process.execPath, ["-e", `
        const fs = require("fs");
        const [folder, kept, outside] = process.argv.slice(1);
        for (;;) {
            fs.renameSync(folder, kept);
            fs.symlinkSync(outside, folder);
            fs.unlinkSync(folder);
            fs.renameSync(kept, folder);
        }`, folder, kept, path.join(top, "elsewhere")], { stdio: "ignore" });
    const counts = { inside: 0, outside: 0, notFound: 0, other: [] };
    let sent = 0;
    async function asker() {
        for (; sent < 20000; sent += 1) {
            let got;
            try {
                got = await request(address, "GET", "/swapped/file.txt");
            } catch (error) {
                got = { status: error.message, body: "" };
            }
            if (got.body === "outside")
                counts.outside += 1;
            else if (got.status === 200 && got.body === "inside")
                counts.inside += 1;
            else if (got.status === 404)
                counts.notFound += 1;
            else
                counts.other.push(got.status);
        }
    }
    await Promise.all(Array.from({ length: 16 }, asker));
    await new Promise((resolve) => {
        swapper.on("exit", resolve);
        swapper.kill("SIGKILL");
    });
    if (fs.lstatSync(folder, { throwIfNoEntry: false })?.isSymbolicLink())
        fs.unlinkSync(folder);
    if (fs.existsSync(kept))
        fs.renameSync(kept, folder);
    // Answers both ways show the swaps fell among the requests.
    const problems = [];
    if (counts.outside)
        problems.push(`${counts.outside} answers from outside the folder`);
    if (counts.other.length)
        problems.push(`other answers: ${[...new Set(counts.other)].join(", ")}`);
    if (!counts.inside || !counts.notFound)
        problems.push(`the swaps did not fall among the requests (${counts.inside} from the folder, ${counts.notFound} not found)`);
    if (problems.length)
        console.log(`a folder swapped for a link while asked for: ${problems.join("; ")}`);
    return problems.length ? 1 : 0;
}

// More connections than the server has descriptors for, each sending nothing,
// then a real request: it must be answered, and soon.
async function idleConnections(address) {
    const { port } = new URL(address);
    const idle = [];
    let connected = 0;
    for (let batch = 0; batch < 11; batch += 1) {
        await Promise.all(Array.from({ length: 100 }, () => new Promise((resolve) => {
            const socket = net.connect(port, "127.0.0.1", () => {
                connected += 1;
                resolve();
            });
            socket.on("error", resolve);
            socket.on("close", resolve);
            idle.push(socket);
        })));
    }
    try {
        if (connected <= 1024) {
            console.log(`only ${connected} idle connections could be made (this test's descriptors?)`);
            return 1;
        }
        return await requestTable(address, [{ what: `a request after ${idle.length} idle connections`,
            method: "GET", path: "/", status: 200, body: "<p>page</p>", timeout: 3000 }]);
    } finally {
        idle.forEach((socket) => socket.destroy());
    }
}

// What a connection gets for what it sends; `during` runs on its first bytes
// with the connection held still, so that little of the answer has been read.
function exchange(address, text, during) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(new URL(address).port, "127.0.0.1");
        const chunks = [];
        socket.setTimeout(10000, () => socket.destroy(new Error("no end in 10 s")));
        socket.on("data", (chunk) => {
            if (!chunks.length) {
                socket.pause();
                during();
                socket.resume();
            }
            chunks.push(chunk);
        });
        socket.on("error", reject);
        socket.on("close", () => resolve(Buffer.concat(chunks)));
        socket.write(text);
    });
}

// A large file asked for, then the page on the same connection, while the file
// grows or is cut short: the first answer holds exactly the length it
// announces, of the file as it was, and the page's answer follows it, or the
// connection ends short of that length, with nothing after.
const bigSize = 32 << 20;
const changeCases = [
    { what: "a file that grows while it is sent", cut: false,
      change: (file) => fs.appendFileSync(file, Buffer.alloc(1 << 20, "X")) },
    { what: "a file cut short while it is sent", cut: true,
      change: (file) => fs.truncateSync(file, 1 << 20) },
];

async function changingFiles(address) {
    const file = path.join(site, "big.bin");
    let failed = 0;
    for (const c of changeCases) {
        fs.writeFileSync(file, Buffer.alloc(bigSize, "a"));
        const problems = [];
        let got;
        try {
            got = await exchange(address, "GET /big.bin HTTP/1.1\r\nHost: t\r\n\r\n" +
                "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", () => c.change(file));
        } catch (error) {
            problems.push(error.message);
            got = Buffer.alloc(0);
        }
        const headerEnd = got.indexOf("\r\n\r\n");
        const length = Number((/content-length: *(\d+)/i.exec(got.subarray(0, headerEnd)) || [])[1]);
        const rest = got.subarray(headerEnd + 4);
        const body = rest.subarray(0, length);
        const after = rest.subarray(length).toString();
        if (length !== bigSize)
            problems.push(`length announced ${length}, expected ${bigSize}`);
        else if (body.some((byte) => byte !== 0x61))
            problems.push("the answer holds bytes the file did not have when asked for");
        else if (c.cut && rest.length >= length)
            problems.push(`${rest.length} bytes after the headers from a file cut short`);
        else if (!c.cut && !/^HTTP\/1\.1 200 [^]*<p>page<\/p>$/.test(after))
            problems.push(`after the announced length: ${JSON.stringify(after.slice(0, 40))}`);
        if (problems.length) {
            failed += 1;
            console.log(`${c.what}: ${problems.join("; ")}`);
        }
    }
    fs.rmSync(file);
    return failed;
}

// Requests that arrive a byte a second: the server ends them within seconds
// (Node's own limits are a minute for the headers, five for the whole request).
const slowCases = [
    { what: "headers sent slowly", text: "GET / HTTP/1.1\r\nHost: t\r\nX-Slow: " },
    { what: "a body sent slowly",
      text: "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n" },
];

async function slowRequests(address) {
    const ended = await Promise.all(slowCases.map((c) => new Promise((resolve) => {
        const socket = net.connect(new URL(address).port, "127.0.0.1", () => socket.write(c.text));
        const trickle = setInterval(() => socket.write("a"), 1000);
        const timer = setTimeout(() => {
            socket.destroy();
            resolve(false);
        }, 15000);
        socket.on("error", () => {});
        socket.on("close", () => {
            clearInterval(trickle);
            clearTimeout(timer);
            resolve(true);
        });
        socket.resume();
    })));
    let failed = 0;
    slowCases.forEach((c, i) => {
        if (!ended[i]) {
            failed += 1;
            console.log(`${c.what}: still open after 15 s`);
        }
    });
    return failed;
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
    const total = cases.length + readErrorCases.length + fifoCases.length + 2 +
        changeCases.length + slowCases.length + 5;
    try {
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
        assert.strictEqual(server.address().address, "127.0.0.1");
        const slow = slowRequests(address);
        failed += await requestTable(address, cases);
        failed += await changingFiles(address);
        failed += await onServerProcess((at) => requestTable(at, readErrorCases));
        failed += await onServerProcess(fifos);
        failed += await onServerProcess(swappedFolder);
        failed += await onServerProcess(idleConnections);
        failed += badPorts(server.address().port);
        failed += await slow;
    } finally {
        server.close();
        fs.rmSync(top, { recursive: true, force: true });
    }
    console.log(failed ? `${failed} of ${total} cases failed` : `${total} cases passed`);
    process.exit(failed ? 1 : 0);
});
