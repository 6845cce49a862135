// What the browser driver offers beyond program_driver.h: how the next
// startProgram opens the page, and what the page itself says.
#pragma once

#include "program_driver.h"

#include <string>

struct BrowserOptions {
    std::string ratio = "1";  // devicePixelRatio
    std::string from = "http"; // "http": served on 127.0.0.1; "file": opened from disk
    std::string without;      // "webgl2", "provoking-vertex" or "wireframe": a browser that lacks it
    std::string lingerSeconds = "0"; // the page stays open so long after the program's end
    std::string hash = "";     // the address's fragment, "#..."; "": none
};

// Applies to the next startProgram only.
void setBrowserOptions(const BrowserOptions& options);

// The text of the page's element that a CSS selector names ("#status").
std::string pageText(ProgramRun& run, const std::string& selector);

// Any other command of tests/browser/drive_page.js, and its whole reply
// ("ok ..." or "error ..."; "" once the page has gone).
std::string askPage(ProgramRun& run, const std::string& command);
// The text of a reply "ok JSON-STRING"; "" for any other reply.
std::string replyText(const std::string& reply);
// The number after "name": in a reply's JSON; NaN where it has none.
double jsonNumber(const std::string& json, const std::string& name);

// A binary PPM file (P6, maximum 255) as a capture; empty where it cannot
// be read.
Capture readPpm(const std::string& path);
