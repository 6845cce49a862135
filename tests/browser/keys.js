// The keys the tests name, as xdotool spells them ("Left", "shift+w",
// "KP_4"), turned into the events a browser is sent: each key by its DOM
// `code` ("ArrowLeft", "KeyW", "Numpad4"), and that key's WebDriver value,
// which WebDriver (classic and BiDi) takes in place of a name.
"use strict";

const codes = {
    Left: "ArrowLeft", Right: "ArrowRight", Up: "ArrowUp", Down: "ArrowDown",
    Escape: "Escape", Return: "Enter", BackSpace: "Backspace", Delete: "Delete", Tab: "Tab",
    Home: "Home", End: "End", Prior: "PageUp", Next: "PageDown", Insert: "Insert",
    space: "Space", minus: "Minus",
    Shift_L: "ShiftLeft", Control_L: "ControlLeft", Alt_L: "AltLeft",
    shift: "ShiftLeft", ctrl: "ControlLeft", control: "ControlLeft", alt: "AltLeft",
};

// "shift+a" -> ["ShiftLeft", "KeyA"]; "A" is Shift with a, as in X; KP_4 is
// the keypad's 4 with NumLock on.
function chordCodes(chord) {
    const keys = [];
    for (const name of chord.split("+")) {
        if (codes[name])
            keys.push(codes[name]);
        else if (/^[a-z]$/.test(name))
            keys.push(`Key${name.toUpperCase()}`);
        else if (/^[A-Z]$/.test(name))
            keys.push("ShiftLeft", `Key${name}`);
        else if (/^[0-9]$/.test(name))
            keys.push(`Digit${name}`);
        else if (/^F([1-9]|1[0-2])$/.test(name))
            keys.push(name);
        else if (/^KP_[0-9]$/.test(name))
            keys.push(`Numpad${name.slice(3)}`);
        else
            throw new Error(`no key for "${name}"`);
    }
    return keys;
}

// A chord pressed `times` times: its keys down in order, up in reverse.
function chordEvents(chord, times) {
    const keys = chordCodes(chord);
    const events = [];
    for (let k = 0; k < times; ++k) {
        for (const key of keys)
            events.push({ type: "down", key });
        for (const key of keys.slice().reverse())
            events.push({ type: "up", key });
    }
    return events;
}

// The WebDriver standard's values: a character for a key that types one,
// a code point of its own for the others.
const webdriverValues = {
    Backspace: "\uE003", Tab: "\uE004", Enter: "\uE007", ShiftLeft: "\uE008",
    ControlLeft: "\uE009", AltLeft: "\uE00A", Escape: "\uE00C", Space: " ", PageUp: "\uE00E",
    PageDown: "\uE00F", End: "\uE010", Home: "\uE011", ArrowLeft: "\uE012", ArrowUp: "\uE013",
    ArrowRight: "\uE014", ArrowDown: "\uE015", Insert: "\uE016", Delete: "\uE017", Minus: "-",
};

function webdriverValue(code) {
    if (webdriverValues[code])
        return webdriverValues[code];
    let match;
    if ((match = /^Key([A-Z])$/.exec(code)))
        return match[1].toLowerCase();
    if ((match = /^Digit([0-9])$/.exec(code)))
        return match[1];
    if ((match = /^Numpad([0-9])$/.exec(code)))
        return String.fromCharCode(0xE01A + Number(match[1]));
    if ((match = /^F([0-9]+)$/.exec(code)))
        return String.fromCharCode(0xE031 + Number(match[1]) - 1);
    throw new Error(`no WebDriver value for ${code}`);
}

module.exports = { chordCodes, chordEvents, webdriverValue };
