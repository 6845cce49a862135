// Soak run of the real program: a seeded random storm of key presses, held
// keys and window resizes on a private X server for a given time, then R,
// the fill and culling modes put back as at the start, and Escape. Checks
// that the program ends with status 0, prints no OpenGL error, keeps its
// resident memory flat after the warm-up, and shows its first frame again.
//
//   twinfacets_soak SECONDS SEED
#include "program_driver.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every key the program knows but the quit keys, and some it ignores.
// X and Escape come only at the end.
const std::vector<std::string> keys = {
    "Left", "Right", "Up",  "Down",      "r",    "w",      "c",   "a",
    "z",    "q",     "1",   "space",     "Tab",  "Return", "F1",  "Home",
    "End",  "Prior", "Next", "BackSpace", "Delete", "KP_Add", "minus", "Shift_L",
};
const std::vector<std::string> modifiers = {"", "", "", "shift+", "ctrl+", "ctrl+shift+"};

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    }
    return -1;
}

std::string temporaryPath(const char* stem)
{
    std::string path = std::string("/tmp/") + stem + "-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

std::string preload(const char* library)
{
    const char* present = getenv("LD_PRELOAD");
    std::string value = present && *present ? std::string(present) + ":" + library : library;
    return "LD_PRELOAD=" + value;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Tally {
    int presses = 0;
    long keyEvents = 0; // presses sent, repeats of held keys not counted
    int holds = 0;
    double heldSeconds = 0;
    int resizes = 0;
};

class Storm {
  public:
    Storm(ProgramRun& run, uint32_t seed) : run_(run), random_(seed) {}

    void step()
    {
        int choice = pick(100);
        if (choice < 55)
            press();
        else if (choice < 72)
            hold();
        else
            resize();
    }

    void press()
    {
        std::string key = keys[pick(keys.size())];
        std::string chord = modifiers[pick(modifiers.size())] + key;
        // Toggles are cheap to send in numbers but each one redraws the scene.
        int repeat = key == "w" || key == "c" ? 1 + pick(5) : 1 + pick(30);
        pressKeys(run_, chord, repeat);
        ++tally.presses;
        tally.keyEvents += repeat;
    }

    void hold()
    {
        std::string key = keys[pick(keys.size())];
        if (pick(4) == 0)
            key = modifiers[1 + pick(modifiers.size() - 1)] + key;
        double duration = 0.2 + 0.1 * pick(14);
        holdKey(run_, key, duration);
        ++tally.holds;
        tally.heldSeconds += duration;
    }

    void resize()
    {
        int width = 1 + pick(3000);
        int height = 1 + pick(2000);
        int extreme = pick(10);
        if (extreme == 0)
            width = height = 1;
        else if (extreme == 1)
            width = 3000, height = 2000;
        resizeWindow(run_, width, height);
        ++tally.resizes;
    }

    Tally tally;

  private:
    int pick(size_t count)
    {
        return static_cast<int>(std::uniform_int_distribution<size_t>(0, count - 1)(random_));
    }

    ProgramRun& run_;
    std::mt19937 random_;
};

// The resident size once it has settled: freed buffers of a larger window
// may take a moment to be given back.
long settledResidentKiB(ProgramRun& run)
{
    long previous = residentKiB(run.programPid);
    for (int tries = 0; tries < 10; ++tries) {
        usleep(200000);
        long now = residentKiB(run.programPid);
        if (now == previous)
            break;
        previous = now;
    }
    return previous;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s SECONDS SEED\n", argv[0]);
        return 2;
    }
    const double duration = atof(argv[1]);
    const uint32_t seed = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    if (duration < 10) {
        fprintf(stderr, "soak: at least 10 seconds, for the warm-up\n");
        return 2;
    }
    const double warmUp = duration / 6 < 10 ? 10 : duration / 6;
    printf("soak: %.0f s (warm-up %.0f s), seed %" PRIu32 "\n", duration, warmUp, seed);
    fflush(stdout);

    std::string countPath = temporaryPath("twinfacets-frames");
    ProgramRun run;
    std::string why;
    if (!startProgram(run, why,
                      {"TWINFACETS_FRAME_COUNT=" + countPath, preload(TWINFACETS_FRAME_COUNTER)})) {
        printf("soak: FAILED to start: %s\n", why.c_str());
        stopProgram(run);
        return 1;
    }
    std::vector<std::string> failures;

    // The pictures of the start view in three of the four mode pairs; filled
    // with and without culling look alike, since culling removes only faces
    // that the front ones hide.
    Capture first = captureWindow(run);
    pressKeys(run, "w");
    Capture wire = captureWindow(run);
    pressKeys(run, "c");
    Capture wireCulled = captureWindow(run);
    pressKeys(run, "w");
    pressKeys(run, "c");
    if (wire == first || wireCulled == wire || !(captureWindow(run) == first))
        failures.push_back("the start pictures of the modes are not told apart");

    // Held keys repeat only if the server repeats XTest keys.
    holdKey(run, "Left", 1.5);
    Capture held = captureWindow(run);
    pressKeys(run, "r");
    pressKeys(run, "Left");
    bool holdsRepeat = !(captureWindow(run) == held);
    pressKeys(run, "r");

    Storm storm(run, seed);
    auto start = Clock::now();
    // The warm-up reaches the largest and smallest windows first.
    resizeWindow(run, 3000, 2000);
    resizeWindow(run, 1, 1);
    while (seconds(Clock::now() - start) < warmUp)
        storm.step();
    resizeWindow(run, 800, 600);
    long baseKiB = settledResidentKiB(run);
    long peakKiB = baseKiB;
    while (seconds(Clock::now() - start) < duration) {
        storm.step();
        long now = residentKiB(run.programPid);
        if (now > peakKiB)
            peakKiB = now;
    }
    double stormSeconds = seconds(Clock::now() - start);
    long frames = atol(readFile(countPath).c_str());

    resizeWindow(run, 800, 600);
    long endKiB = settledResidentKiB(run);
    pressKeys(run, "r");

    // Put the modes back as they were at the start, found from the picture.
    std::string modes;
    Capture now = captureWindow(run);
    if (now == first) {
        pressKeys(run, "w");
        Capture probe = captureWindow(run);
        if (probe == wireCulled) {
            modes = "filled, culling on: C";
            pressKeys(run, "c");
        } else if (probe == wire) {
            modes = "filled, culling off: nothing";
        } else {
            failures.push_back("wireframe after R is none of the start pictures");
        }
        pressKeys(run, "w");
    } else if (now == wire) {
        modes = "wireframe, culling off: W";
        pressKeys(run, "w");
    } else if (now == wireCulled) {
        modes = "wireframe, culling on: C and W";
        pressKeys(run, "c");
        pressKeys(run, "w");
    } else {
        failures.push_back("the picture after R is none of the start pictures");
    }
    bool firstAgain = captureWindow(run) == first;
    if (!firstAgain)
        failures.push_back("the first frame does not come back after R");

    pressKeys(run, "Escape");
    bool ended = waitForExit(run, 20.0);
    std::string out = readFile(run.outPath);
    std::string err = readFile(run.errPath);
    stopProgram(run);
    unlink(countPath.c_str());

    int glErrors = countOf(out, "OpenGL ERROR");
    long growthKiB = endKiB - baseKiB;
    if (!ended)
        failures.push_back("still running 20 s after Escape");
    else if (run.exitStatus != 0)
        failures.push_back("exit status " + std::to_string(run.exitStatus));
    if (glErrors > 0)
        failures.push_back(std::to_string(glErrors) + " OpenGL ERROR line(s)");
    if (growthKiB >= 1024)
        failures.push_back("resident memory grew by " + std::to_string(growthKiB) + " KiB");
    if (frames <= 0)
        failures.push_back("no frame counted");

    const Tally& tally = storm.tally;
    printf("  storm: %d presses (%ld key events), %d holds (%.1f s, %s), %d resizes\n",
           tally.presses, tally.keyEvents, tally.holds, tally.heldSeconds,
           holdsRepeat ? "the server repeats held keys" : "held keys do NOT repeat",
           tally.resizes);
    printf("  frames: %ld in %.0f s (%.0f a second)\n", frames, stormSeconds,
           frames / stormSeconds);
    printf("  resident memory at 800x600: %ld KiB after warm-up, %ld KiB at the end (%+ld "
           "KiB); peak %ld KiB\n",
           baseKiB, endKiB, growthKiB, peakKiB);
    printf("  modes after R: %s\n", modes.empty() ? "unknown" : modes.c_str());
    printf("  first frame again after R: %s; OpenGL ERROR lines: %d; exit status %d\n",
           firstAgain ? "yes" : "no", glErrors, run.exitStatus);
    if (!err.empty())
        printf("  standard error:\n%s\n", err.c_str());
    for (const std::string& failure : failures)
        printf("  FAILED: %s\n", failure.c_str());
    printf("soak: %s\n", failures.empty() ? "passed" : "FAILED");
    return failures.empty() ? 0 : 1;
}
