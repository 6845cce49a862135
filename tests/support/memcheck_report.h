// Reads memcheck's XML report and tells the program's own errors from the
// driver's, X's, GLFW's and the loader's.
#pragma once

#include <string>
#include <vector>

struct MemcheckError {
    std::string kind;      // "InvalidRead", "Leak_DefinitelyLost", ...
    std::string what;      // memcheck's one-line description
    std::string decidedBy; // the frame that decided whose error it is
    std::string object;    // and the object it lies in
    bool programsOwn = false;
};

// An error is the program's own when the innermost frame of its first stack
// that is not in the C or C++ runtime, libm or memcheck's replacement
// functions lies in the program's executable or sources: a bad pointer or
// size passed to memcpy or printf is the caller's fault, a leak is the
// caller of malloc's. A stack made only of such frames counts as the
// program's too, to be safe.
std::vector<MemcheckError> readMemcheckErrors(const std::string& xml,
                                              const std::string& programPath,
                                              const std::string& sourceDir);
