// The console on Windows.
// Windows has no signal for a pipe whose reader has gone (the write just
// fails), and the display connection takes no C runtime descriptor that a
// closed stream could give away. A pipe never read still holds the program
// up here.
#include "Console.h"

#include <cstdio>

void keepStandardStreamsOpen() {}

// Windows' C runtime takes line buffering for full buffering: each printf
// is written at once instead.
void writeConsoleLineByLine()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
}
