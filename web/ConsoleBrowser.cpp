// The console in the browser.
// In the browser Emscripten's own streams are the console: always open, and
// written to the page a line at a time.
#include "../app/Console.h"

#include <cstdio>

void keepStandardStreamsOpen() {}

void writeConsoleLineByLine()
{
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}
