// What a desktop session gives the programs it starts, for the program under test.
#include "session_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

static std::string ownRuntimeDir;
static pid_t owner = -1;

// With what the programs left in it (a browser's files); not from a forked
// child that ends through exit() while its parent still uses the folder.
static void removeOwnRuntimeDir()
{
    if (getpid() != owner)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(ownRuntimeDir, ignored);
}

void provideRuntimeDir()
{
    // libwayland asks for an absolute path and nothing more.
    const char* current = getenv("XDG_RUNTIME_DIR");
    if (current && current[0] == '/')
        return;
    const char* temporary = getenv("TMPDIR");
    std::string path = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") +
                       "/twinfacets-runtime-XXXXXX";
    // mkdtemp makes it 0700, as a login manager would.
    if (!mkdtemp(path.data()))
        return;
    ownRuntimeDir = path;
    owner = getpid();
    atexit(removeOwnRuntimeDir);
    setenv("XDG_RUNTIME_DIR", ownRuntimeDir.c_str(), 1);
}
