// The console: standard input, output and error as the program was started
// with them, closed or not, and readers that stop reading.
#pragma once

// Opens /dev/null onto any of the three standard descriptors that is
// closed. Call it first, before anything opens a descriptor: a closed one
// would be taken by the next opened, the display connection's say, and
// console text would go into that.
void keepStandardStreamsOpen();

// Each line is written as soon as it is printed, into a pipe, a socket, a
// terminal or a file, or dropped where the stream cannot take it now: a
// reader that has gone or stopped reading costs console lines, never the
// window. A file is written as before, and so is everything on Windows.
// Another user's terminal, which cannot be written without waiting, gets a
// thread of its own that writes a queue of its lines.
void writeConsoleLineByLine();
