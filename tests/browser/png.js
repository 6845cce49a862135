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
    const stride = width * channels;
    const pixels = Buffer.alloc(height * stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? pixels[y * stride + x - channels] : 0;
            const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - upLeft;
                const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            pixels[y * stride + x] = (line[x] + predicted) & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let k = 0; k < width * height; ++k)
        pixels.copy(rgb, 3 * k, channels * k, channels * k + 3);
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
