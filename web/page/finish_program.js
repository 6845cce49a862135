// After emcc's link, the program's files as the page loads them:
// twinfacets.js minified, where terser is there to do it (emcc's own
// minifier keeps every name), and twinfacets.wasm once more as a script,
// twinfacets.wasm.js, for a page opened from disk, where no browser lets it
// fetch the WebAssembly itself (page.js loads it there).
//
// node finish_program.js FOLDER minify|keep
"use strict";

const fs = require("fs");
const path = require("path");

async function minifyProgram(folder) {
    const program = path.join(folder, "twinfacets.js");
    const terser = require("terser");
    const result = await terser.minify(fs.readFileSync(program, "utf8"),
                                       { compress: true, mangle: true });
    // Written beside it, then renamed: a build stopped halfway leaves the
    // linked program whole.
    fs.writeFileSync(`${program}.part`, result.code);
    fs.renameSync(`${program}.part`, program);
}

function writeWasmAsScript(folder) {
    const wasm = path.join(folder, "twinfacets.wasm");
    const text = "// twinfacets.wasm, for a page opened from disk (page.js).\n" +
        'var twinfacetsWasm = Uint8Array.from(atob("' +
        fs.readFileSync(wasm).toString("base64") +
        '"), function (c) { return c.charCodeAt(0); });\n';
    fs.writeFileSync(`${wasm}.js.part`, text);
    fs.renameSync(`${wasm}.js.part`, `${wasm}.js`);
}

module.exports = { minifyProgram, writeWasmAsScript };

if (require.main === module) {
    const [folder, minifying] = process.argv.slice(2);
    (async () => {
        if (minifying === "minify")
            await minifyProgram(folder);
        writeWasmAsScript(folder);
    })().catch((error) => {
        console.error(error.stack || error);
        process.exit(1);
    });
}
