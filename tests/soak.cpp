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
    "Left", "Right", "Up",   "Down",      "r",      "w",      "c",     "a",
    "z",    "q",     "1",    "space",     "Tab",    "Return", "F1",    "Home",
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
    long keyEvents = 0; // presses sent, and presses of held keys received
    int holds = 0;
    double heldSeconds = 0;
    int resizes = 0;
    long wToggles = 0; // presses of W and C, whatever the modifiers: each
    long cToggles = 0; // one switches its mode
};

// The key of a chord such as "ctrl+shift+w".
std::string keyOf(const std::string& chord)
{
    size_t plus = chord.rfind('+');
    return plus == std::string::npos ? chord : chord.substr(plus + 1);
}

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
        count(key, repeat);
    }

    void hold()
    {
        std::string key = keys[pick(keys.size())];
        if (pick(4) == 0)
            key = modifiers[1 + pick(modifiers.size() - 1)] + key;
        double duration = 0.2 + 0.1 * pick(14);
        // The presses the window received: the first and the server's repeats.
        int presses = holdKey(run_, key, duration);
        ++tally.holds;
        tally.heldSeconds += duration;
        tally.keyEvents += presses;
        count(keyOf(key), presses);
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
    void count(const std::string& key, long presses)
    {
        if (key == "w")
            tally.wToggles += presses;
        else if (key == "c")
            tally.cToggles += presses;
    }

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

    std::string countPath = temporaryFile("twinfacets-frames");
    ProgramRun run;
    std::string why;
    // glibc raises its mmap threshold each time a large block is freed, so
    // that the buffers of a window once made large are later taken from the
    // heap and stay resident when freed: the resident size would step up
    // with no leak. A fixed threshold gives every large block back.
    if (!startProgram(run, why,
                      {"TWINFACETS_FRAME_COUNT=" + countPath,
                       preloadEntry(TWINFACETS_FRAME_COUNTER), "MALLOC_MMAP_THRESHOLD_=131072"})) {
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
    int heldPresses = holdKey(run, "Left", 1.5);
    pressKeys(run, "r");

    Storm storm(run, seed);
    auto start = Clock::now();
    // The warm-up reaches the largest and smallest windows first.
    resizeWindow(run, 3000, 2000);
    resizeWindow(run, 1, 1);
    while (seconds(Clock::now() - start) < warmUp)
        storm.step();
    // Resident size is compared at one window size, 800x600, every ten
    // seconds: at another size the window's buffers are another size.
    resizeWindow(run, 800, 600);
    std::vector<long> samplesKiB = {settledResidentKiB(run)};
    long peakKiB = samplesKiB.back();
    double nextSample = warmUp + 10;
    while (seconds(Clock::now() - start) < duration) {
        storm.step();
        long now = residentKiB(run.programPid);
        if (now > peakKiB)
            peakKiB = now;
        if (seconds(Clock::now() - start) >= nextSample) {
            resizeWindow(run, 800, 600);
            samplesKiB.push_back(settledResidentKiB(run));
            nextSample += 10;
        }
    }
    double stormSeconds = seconds(Clock::now() - start);
    long frames = atol(readFile(countPath).c_str());

    resizeWindow(run, 800, 600);
    samplesKiB.push_back(settledResidentKiB(run));
    long baseKiB = samplesKiB.front();
    long endKiB = samplesKiB.back();
    pressKeys(run, "r");

    // The modes that the counted toggles leave, and those the picture shows.
    const Tally& tally = storm.tally;
    bool countedWire = tally.wToggles % 2 == 1;
    bool countedCulling = tally.cToggles % 2 == 1;
    bool seenWire = false;
    bool seenCulling = false;
    bool seen = true;
    Capture now = captureWindow(run);
    if (now == first) {
        pressKeys(run, "w");
        Capture probe = captureWindow(run);
        pressKeys(run, "w");
        seenCulling = probe == wireCulled;
        seen = seenCulling || probe == wire;
    } else if (now == wire || now == wireCulled) {
        seenWire = true;
        seenCulling = now == wireCulled;
    } else {
        seen = false;
    }
    auto describe = [](bool wireframe, bool culling) {
        return std::string(wireframe ? "wireframe" : "filled") +
               (culling ? ", culling on" : ", culling off");
    };
    std::string modes = describe(countedWire, countedCulling) + " by the count of " +
                        std::to_string(tally.wToggles) + " W and " +
                        std::to_string(tally.cToggles) + " C presses";
    if (!seen)
        failures.push_back("the picture after R is none of the start pictures");
    else if (seenWire != countedWire || seenCulling != countedCulling)
        failures.push_back("the picture shows " + describe(seenWire, seenCulling));
    else
        modes += ", as the picture shows";
    if (countedCulling)
        pressKeys(run, "c");
    if (countedWire)
        pressKeys(run, "w");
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

    printf("  storm: %d presses and %d holds (%.1f s) giving %ld key presses, %d resizes\n",
           tally.presses, tally.holds, tally.heldSeconds, tally.keyEvents, tally.resizes);
    printf("  held keys: a 1.5 s hold of Left gave %d presses (%s)\n", heldPresses,
           heldPresses > 1 ? "the server repeats them" : "NO repeats");
    printf("  frames: %ld in %.0f s (%.0f a second)\n", frames, stormSeconds,
           frames / stormSeconds);
    printf("  resident memory at 800x600: %ld KiB after warm-up, %ld KiB at the end (%+ld "
           "KiB); peak %ld KiB\n",
           baseKiB, endKiB, growthKiB, peakKiB);
    printf("  resident memory at 800x600 every 10 s (KiB):");
    for (long sample : samplesKiB)
        printf(" %ld", sample);
    printf("\n");
    printf("  modes after R: %s\n", modes.c_str());
    printf("  first frame again after R: %s; OpenGL ERROR lines: %d; exit status %d\n",
           firstAgain ? "yes" : "no", glErrors, run.exitStatus);
    if (!err.empty())
        printf("  standard error:\n%s\n", err.c_str());
    for (const std::string& failure : failures)
        printf("  FAILED: %s\n", failure.c_str());
    printf("soak: %s\n", failures.empty() ? "passed" : "FAILED");
    return failures.empty() ? 0 : 1;
}
