// The node tests' checks: each named, one line each ("ok: NAME" or
// "FAILED: NAME: why"), and the test's status from them all.
"use strict";

let failures = 0;

function check(name, test) {
    try {
        test();
        console.log(`ok: ${name}`);
    } catch (error) {
        ++failures;
        console.log(`FAILED: ${name}: ${error.message}`);
    }
}

function endChecks() {
    process.exit(failures ? 1 : 0);
}

module.exports = { check, endChecks };
