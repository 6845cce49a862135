// Runs the real executable as a child process and collects what it prints.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildRun {
    bool ended = false;  // on its own, before the time ran out
    bool exited = false; // through exit or return from main, not a signal
    int exitStatus = -1; // 0..255, as the shell sees it
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs `path` with no arguments, in a desktop session's environment (see
// session_environment.h), and the test's environment changed by
// `environment`: "NAME=value" sets a variable, a bare "NAME" removes it.
// While it runs, `whileRunning` is called with its process id and what it
// has printed so far, about every 50 ms. After `seconds` it is killed and
// `ended` stays false.
ChildRun runChild(const std::string& path, const std::vector<std::string>& environment,
                  double seconds,
                  const std::function<void(pid_t, const ChildRun&)>& whileRunning = {});
