// Screenshots as pixels: a browser's PNG decoded, and the part of it that
// shows the canvas.
"use strict";

const zlib = require("zlib");

// The browsers' screenshots: 8-bit RGB or RGBA PNGs without interlacing.
function decodePng(png) {
    let width = 0, height = 0, channels = 0;
    const data = [];
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at);
        const type = png.toString("latin1", at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const colourType = body[9];
            if (body[8] !== 8 || body[12] !== 0 || (colourType !== 2 && colourType !== 6))
                throw new Error("unexpected PNG format");
            channels = colourType === 6 ? 4 : 3;
        } else if (type === "IDAT") {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    // The filters undone in place, row by row, each against the row above
    // as already undone: a screenshot is decoded for every capture.
    const stride = width * channels;
    for (let y = 0; y < height; ++y) {
        const row = y * (stride + 1) + 1;
        const above = row - (stride + 1);
        const filter = raw[row - 1];
        if (filter === 0)
            continue;
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? raw[row + x - channels] : 0;
            const up = y > 0 ? raw[above + x] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const upLeft = y > 0 && x >= channels ? raw[above + x - channels] : 0;
                const p = left + up - upLeft;
                const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            raw[row + x] = (raw[row + x] + predicted) & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0, to = 0; y < height; ++y) {
        const row = y * (stride + 1) + 1;
        for (let x = 0; x < stride; x += channels, to += 3) {
            rgb[to] = raw[row + x];
            rgb[to + 1] = raw[row + x + 1];
            rgb[to + 2] = raw[row + x + 2];
        }
    }
    return { width, height, rgb };
}

// The rectangle x, y, width, height (whole pixels) of a decoded picture.
function crop(picture, x, y, width, height) {
    if (x < 0 || y < 0 || x + width > picture.width || y + height > picture.height)
        throw new Error(`${width}x${height} at ${x},${y} lies outside the ${picture.width}x${picture.height} screenshot`);
    const rgb = Buffer.alloc(width * height * 3);
    for (let row = 0; row < height; ++row) {
        const from = 3 * ((y + row) * picture.width + x);
        picture.rgb.copy(rgb, 3 * row * width, from, from + 3 * width);
    }
    return { width, height, rgb };
}

module.exports = { decodePng, crop };
