// tests/browser/keys.js: the tests' key names as the browsers are sent
// them, by DOM code and by WebDriver value (the standard's table).
"use strict";

const assert = require("assert");
const { chordCodes, chordEvents, webdriverValue } = require("./keys.js");

const cases = [
    { chord: "Left", codes: ["ArrowLeft"], values: ["\uE012"] },
    { chord: "Down", codes: ["ArrowDown"], values: ["\uE015"] },
    { chord: "w", codes: ["KeyW"], values: ["w"] },
    { chord: "A", codes: ["ShiftLeft", "KeyA"], values: ["\uE008", "a"] },
    { chord: "ctrl+q", codes: ["ControlLeft", "KeyQ"], values: ["\uE009", "q"] },
    { chord: "shift+Escape", codes: ["ShiftLeft", "Escape"], values: ["\uE008", "\uE00C"] },
    { chord: "KP_4", codes: ["Numpad4"], values: ["\uE01E"] },
    { chord: "KP_0", codes: ["Numpad0"], values: ["\uE01A"] },
    { chord: "F1", codes: ["F1"], values: ["\uE031"] },
    { chord: "F12", codes: ["F12"], values: ["\uE03C"] },
    { chord: "1", codes: ["Digit1"], values: ["1"] },
    { chord: "space", codes: ["Space"], values: [" "] },
    { chord: "Prior", codes: ["PageUp"], values: ["\uE00E"] },
];

let failed = 0;
for (const c of cases) {
    try {
        const codes = chordCodes(c.chord);
        assert.deepStrictEqual(codes, c.codes);
        assert.deepStrictEqual(codes.map(webdriverValue), c.values);
    } catch (error) {
        failed += 1;
        console.log(`${c.chord}: ${error.message}`);
    }
}
// A chord pressed twice: its keys down in order and up in reverse, each time.
try {
    assert.deepStrictEqual(chordEvents("shift+w", 2).map((e) => `${e.type} ${e.key}`), [
        "down ShiftLeft", "down KeyW", "up KeyW", "up ShiftLeft",
        "down ShiftLeft", "down KeyW", "up KeyW", "up ShiftLeft",
    ]);
} catch (error) {
    failed += 1;
    console.log(`shift+w twice: ${error.message}`);
}
for (const unknown of ["F13", "KP_Enter", "Hyper"]) {
    try {
        chordCodes(unknown);
        failed += 1;
        console.log(`${unknown}: taken, though no key has that name here`);
    } catch (error) {
        // As it should: a test naming a key the driver cannot send fails loudly.
    }
}
const total = cases.length + 4;
console.log(`${total - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
