/* Measures an unmodified GLFW program from outside, loaded with LD_PRELOAD.
 *
 * Each frame ends at a glfwSwapBuffers; the figures per frame cover the
 * swaps after the warm-up up to the last one. At exit one line of
 * name=value pairs is appended to the file named by BENCH_OUT, by every
 * process that swapped at least once.
 *
 * Environment:
 *   BENCH_OUT       result file (nothing is written without it)
 *   BENCH_FRAMES    sets the window's close flag after this many swaps
 *   BENCH_WARMUP    swaps before counting starts (default 30)
 *   BENCH_UNCAPPED  1: glfwWaitEventsTimeout becomes glfwPollEvents
 *   BENCH_KEYS      presses of the left arrow to time through the X server
 *                   (XTest), then the close flag is set
 *   BENCH_T0        wall-clock start ("seconds.micro", as bash's
 *                   EPOCHREALTIME) taken just before exec; start-up counts
 *                   from it, else from this library's constructor
 *
 * Figures: startup_ms (start to the return of the first swap), loaded_ms
 * (from the constructor instead), startup_cpu_ms (CPU time of all threads
 * by then), cpu_us and wall_us per frame (CPU of all threads), allocs and frees per frame (every
 * thread), draws per frame (glDrawArrays), the fewest and most allocations
 * and draws in any one frame, rss_kb (VmHWM at exit), and for
 * key runs key_med_us, the median from sending a press to the return of the
 * first swap after the program's key callback saw it. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

static void* nextSymbol(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

/* ISO C has no cast from an object pointer to a function pointer. */
#define RESOLVE(var, name)                                                                         \
    do {                                                                                           \
        void* found_ = nextSymbol(name);                                                           \
        memcpy(&(var), &found_, sizeof found_);                                                    \
    } while (0)

/* ---- heap counting ---------------------------------------------------- */

static atomic_long allocCount;
static atomic_long freeCount;

static void* (*realMalloc)(size_t);
static void* (*realCalloc)(size_t, size_t);
static void* (*realRealloc)(void*, size_t);
static void (*realFree)(void*);
static int (*realPosixMemalign)(void**, size_t, size_t);
static void* (*realAlignedAlloc)(size_t, size_t);
static void* (*realMemalign)(size_t, size_t);

/* dlsym may allocate before the real allocator is known. */
static _Alignas(16) char bootstrapArena[16384];
static size_t bootstrapUsed;
static int resolvingAllocators;

static void* bootstrapAlloc(size_t size)
{
    size = (size + 15) & ~(size_t)15;
    if (bootstrapUsed + size > sizeof bootstrapArena)
        return NULL;
    void* block = bootstrapArena + bootstrapUsed;
    bootstrapUsed += size;
    return block;
}

static int inBootstrap(const void* p)
{
    const char* c = p;
    return c >= bootstrapArena && c < bootstrapArena + sizeof bootstrapArena;
}

static void resolveAllocators(void)
{
    resolvingAllocators = 1;
    RESOLVE(realMalloc, "malloc");
    RESOLVE(realCalloc, "calloc");
    RESOLVE(realRealloc, "realloc");
    RESOLVE(realFree, "free");
    RESOLVE(realPosixMemalign, "posix_memalign");
    RESOLVE(realAlignedAlloc, "aligned_alloc");
    RESOLVE(realMemalign, "memalign");
    resolvingAllocators = 0;
}

static void countAlloc(void)
{
    atomic_fetch_add_explicit(&allocCount, 1, memory_order_relaxed);
}

void* malloc(size_t size)
{
    if (!realMalloc) {
        if (resolvingAllocators)
            return bootstrapAlloc(size);
        resolveAllocators();
    }
    countAlloc();
    return realMalloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (!realCalloc) {
        if (resolvingAllocators)
            return size && count > SIZE_MAX / size ? NULL : bootstrapAlloc(count * size);
        resolveAllocators();
    }
    countAlloc();
    return realCalloc(count, size);
}

void* realloc(void* p, size_t size)
{
    if (inBootstrap(p)) {
        void* moved = malloc(size);
        if (moved) {
            size_t left = (size_t)(bootstrapArena + sizeof bootstrapArena - (char*)p);
            memcpy(moved, p, size < left ? size : left);
        }
        return moved;
    }
    if (!realRealloc)
        resolveAllocators();
    countAlloc();
    return realRealloc(p, size);
}

void free(void* p)
{
    if (!p || inBootstrap(p))
        return;
    if (!realFree)
        resolveAllocators();
    atomic_fetch_add_explicit(&freeCount, 1, memory_order_relaxed);
    realFree(p);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    if (!realPosixMemalign)
        resolveAllocators();
    countAlloc();
    return realPosixMemalign(result, alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    if (!realAlignedAlloc)
        resolveAllocators();
    countAlloc();
    return realAlignedAlloc(alignment, size);
}

void* memalign(size_t alignment, size_t size)
{
    if (!realMemalign)
        resolveAllocators();
    countAlloc();
    return realMemalign(alignment, size);
}

/* ---- clocks and settings ------------------------------------------------ */

static int64_t nowNs(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static long envLong(const char* name, long fallback)
{
    const char* text = getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = NULL;
    long value = strtol(text, &end, 10);
    return *end == '\0' && value >= 0 ? value : fallback;
}

/* "seconds.micro" to nanoseconds of CLOCK_REALTIME; 0 when absent or bad. */
static int64_t envStartNs(void)
{
    const char* text = getenv("BENCH_T0");
    if (!text)
        return 0;
    char* end = NULL;
    long long seconds = strtoll(text, &end, 10);
    if (end == text || (*end != '.' && *end != '\0'))
        return 0;
    int64_t ns = (int64_t)seconds * 1000000000;
    if (*end == '.') {
        int64_t scale = 100000000;
        for (const char* c = end + 1; *c >= '0' && *c <= '9' && scale > 0; ++c, scale /= 10)
            ns += (*c - '0') * scale;
    }
    return ns;
}

static const char* outPath;
static long frameLimit;
static long warmupFrames = 30;
static int uncapped;
static long keyPresses;
static int64_t startNs;     /* CLOCK_REALTIME */
static int64_t loadedNs;    /* CLOCK_REALTIME at the constructor */
static int64_t firstSwapNs; /* CLOCK_REALTIME */
static int64_t firstSwapCpuNs;

/* ---- GLFW interposition ------------------------------------------------- */

static void (*realSwapBuffers)(GLFWwindow*);
static void (*realWaitEventsTimeout)(double);
static void (*realPollEvents)(void);
static GLFWkeyfun (*realSetKeyCallback)(GLFWwindow*, GLFWkeyfun);
static void (*realSetWindowShouldClose)(GLFWwindow*, int);
static unsigned long (*realGetX11Window)(GLFWwindow*);
static void (*realDrawArrays)(unsigned int, int, int);

static atomic_long drawCount;

struct Snapshot {
    long swaps;
    int64_t cpuNs;
    int64_t wallNs;
    long allocs;
    long frees;
    long draws;
};
static atomic_long swapCount;
static struct Snapshot warmSnapshot;
static struct Snapshot lastSnapshot;
/* Fewest and most of each per single frame: sporadic window events only
 * ever add allocations, so the fewest is a frame's steady cost. */
static long frameAllocsMin = -1, frameAllocsMax = -1;
static long frameDrawsMin = -1, frameDrawsMax = -1;

static void noteRange(long value, long* least, long* most)
{
    if (*least < 0 || value < *least)
        *least = value;
    if (*most < 0 || value > *most)
        *most = value;
}

static void takeSnapshot(struct Snapshot* s, long swaps)
{
    s->swaps = swaps;
    s->cpuNs = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    s->wallNs = nowNs(CLOCK_MONOTONIC);
    s->allocs = atomic_load_explicit(&allocCount, memory_order_relaxed);
    s->frees = atomic_load_explicit(&freeCount, memory_order_relaxed);
    s->draws = atomic_load_explicit(&drawCount, memory_order_relaxed);
}

/* Key timing: the sender thread sets pendingSendNs, the key callback marks
 * that it saw the press, the swap after that records the latency. */
#define MAX_KEY_SAMPLES 1024
static atomic_llong pendingSendNs;
static atomic_int pressSeen;
static atomic_int keysDone;
static atomic_ulong x11Window;
static int64_t keySamples[MAX_KEY_SAMPLES];
static atomic_int keySampleCount;
static int keyTimeouts;
static sem_t keyShown;
static GLFWkeyfun programKeyCallback;
static pthread_t keyThread;
static int keyThreadStarted;

static void startKeyThread(void);

void glfwSwapBuffers(GLFWwindow* window)
{
    if (!realSwapBuffers)
        RESOLVE(realSwapBuffers, "glfwSwapBuffers");
    realSwapBuffers(window);

    long swaps = atomic_fetch_add(&swapCount, 1) + 1;
    if (swaps == 1) {
        firstSwapNs = nowNs(CLOCK_REALTIME);
        firstSwapCpuNs = nowNs(CLOCK_PROCESS_CPUTIME_ID);
        if (realGetX11Window)
            atomic_store(&x11Window, realGetX11Window(window));
        if (keyPresses > 0)
            startKeyThread();
    }
    if (swaps == warmupFrames) {
        takeSnapshot(&warmSnapshot, swaps);
        lastSnapshot = warmSnapshot;
    } else if (swaps > warmupFrames) {
        struct Snapshot previous = lastSnapshot;
        takeSnapshot(&lastSnapshot, swaps);
        noteRange(lastSnapshot.allocs - previous.allocs, &frameAllocsMin, &frameAllocsMax);
        noteRange(lastSnapshot.draws - previous.draws, &frameDrawsMin, &frameDrawsMax);
    }

    long long sent = atomic_load(&pendingSendNs);
    if (sent && atomic_load(&pressSeen)) {
        int n = atomic_load(&keySampleCount);
        if (n < MAX_KEY_SAMPLES) {
            keySamples[n] = nowNs(CLOCK_MONOTONIC) - sent;
            atomic_store(&keySampleCount, n + 1);
        }
        atomic_store(&pressSeen, 0);
        atomic_store(&pendingSendNs, 0);
        sem_post(&keyShown);
    }

    if ((frameLimit > 0 && swaps >= frameLimit) || atomic_load(&keysDone)) {
        if (!realSetWindowShouldClose)
            RESOLVE(realSetWindowShouldClose, "glfwSetWindowShouldClose");
        realSetWindowShouldClose(window, 1);
    }
}

void glfwWaitEventsTimeout(double timeout)
{
    if (!realWaitEventsTimeout) {
        RESOLVE(realWaitEventsTimeout, "glfwWaitEventsTimeout");
        RESOLVE(realPollEvents, "glfwPollEvents");
    }
    if (uncapped)
        realPollEvents();
    else
        realWaitEventsTimeout(timeout);
}

static void noteKey(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    if (programKeyCallback)
        programKeyCallback(window, key, scancode, action, mods);
    if (key == GLFW_KEY_LEFT && action == GLFW_PRESS && atomic_load(&pendingSendNs))
        atomic_store(&pressSeen, 1);
}

GLFWkeyfun glfwSetKeyCallback(GLFWwindow* window, GLFWkeyfun callback)
{
    if (!realSetKeyCallback)
        RESOLVE(realSetKeyCallback, "glfwSetKeyCallback");
    GLFWkeyfun previous = programKeyCallback;
    programKeyCallback = callback;
    realSetKeyCallback(window, callback ? noteKey : NULL);
    return previous;
}

void glDrawArrays(unsigned int mode, int first, int count)
{
    if (!realDrawArrays)
        RESOLVE(realDrawArrays, "glDrawArrays");
    atomic_fetch_add_explicit(&drawCount, 1, memory_order_relaxed);
    realDrawArrays(mode, first, count);
}

/* ---- key presses through the X server ----------------------------------- */

/* Xlib and XTest are loaded at run time: the probe builds without their
 * headers, and programs that never ask for key timing never load XTest. */
typedef void* (*OpenDisplayFn)(const char*);
typedef unsigned char (*KeysymToKeycodeFn)(void*, unsigned long);
typedef int (*FakeKeyEventFn)(void*, unsigned int, int, unsigned long);
typedef int (*DisplayFn)(void*);
typedef int (*SetInputFocusFn)(void*, unsigned long, int, unsigned long);

static void* loadFrom(void* library, const char* name)
{
    return library ? dlsym(library, name) : NULL;
}

static void sleepNs(int64_t ns)
{
    struct timespec t = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
    nanosleep(&t, NULL);
}

static void* sendKeys(void* unused)
{
    (void)unused;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    OpenDisplayFn openDisplay;
    KeysymToKeycodeFn keysymToKeycode;
    FakeKeyEventFn fakeKeyEvent;
    DisplayFn flush;
    DisplayFn closeDisplay;
    SetInputFocusFn setInputFocus;
    void* found;
#define LOAD(var, lib, name) (found = loadFrom(lib, name), memcpy(&(var), &found, sizeof found))
    LOAD(openDisplay, x11, "XOpenDisplay");
    LOAD(keysymToKeycode, x11, "XKeysymToKeycode");
    LOAD(flush, x11, "XFlush");
    LOAD(closeDisplay, x11, "XCloseDisplay");
    LOAD(setInputFocus, x11, "XSetInputFocus");
    LOAD(fakeKeyEvent, xtst, "XTestFakeKeyEvent");
#undef LOAD
    void* display = openDisplay && fakeKeyEvent ? openDisplay(NULL) : NULL;
    if (!display) {
        keyTimeouts = -1;
        atomic_store(&keysDone, 1);
        return NULL;
    }

    while (atomic_load(&swapCount) < warmupFrames)
        sleepNs(5000000);
    unsigned long window = atomic_load(&x11Window);
    if (window && setInputFocus)
        setInputFocus(display, window, 2 /* RevertToParent */, 0 /* CurrentTime */);
    unsigned int left = keysymToKeycode(display, 0xff51 /* XK_Left */);
    flush(display);

    /* Presses at irregular moments, so that some land while a frame is
     * being drawn; fixed seed, the same sequence for every program. */
    uint32_t seed = 12345;
    while (atomic_load(&keySampleCount) < keyPresses && keyTimeouts < 5 &&
           !atomic_load(&keysDone)) {
        seed = seed * 1664525u + 1013904223u;
        sleepNs(15000000 + (int64_t)(seed >> 8) % 30000000);
        atomic_store(&pressSeen, 0);
        atomic_store(&pendingSendNs, nowNs(CLOCK_MONOTONIC));
        fakeKeyEvent(display, left, 1, 0);
        fakeKeyEvent(display, left, 0, 0);
        flush(display);

        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 2;
        if (sem_timedwait(&keyShown, &deadline) != 0) {
            atomic_store(&pendingSendNs, 0);
            ++keyTimeouts;
        }
    }
    closeDisplay(display);
    atomic_store(&keysDone, 1);
    return NULL;
}

static void startKeyThread(void)
{
    sem_init(&keyShown, 0, 0);
    keyThreadStarted = pthread_create(&keyThread, NULL, sendKeys, NULL) == 0;
    if (!keyThreadStarted)
        atomic_store(&keysDone, 1);
}

/* ---- start and end ------------------------------------------------------ */

__attribute__((constructor)) static void probeLoaded(void)
{
    loadedNs = nowNs(CLOCK_REALTIME);
    startNs = envStartNs();
    outPath = getenv("BENCH_OUT");
    frameLimit = envLong("BENCH_FRAMES", 0);
    warmupFrames = envLong("BENCH_WARMUP", 30);
    if (warmupFrames < 1)
        warmupFrames = 1;
    uncapped = envLong("BENCH_UNCAPPED", 0) != 0;
    keyPresses = envLong("BENCH_KEYS", 0);
    if (keyPresses > MAX_KEY_SAMPLES)
        keyPresses = MAX_KEY_SAMPLES;
    RESOLVE(realGetX11Window, "glfwGetX11Window");
}

static long peakRssKb(void)
{
    char text[4096];
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd >= 0) {
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n > 0) {
            text[n] = '\0';
            const char* line = strstr(text, "VmHWM:");
            if (line)
                return strtol(line + 6, NULL, 10);
        }
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static int compareNs(const void* a, const void* b)
{
    int64_t x = *(const int64_t*)a;
    int64_t y = *(const int64_t*)b;
    return (x > y) - (x < y);
}

__attribute__((destructor)) static void probeUnloaded(void)
{
    if (keyThreadStarted) {
        atomic_store(&keysDone, 1);
        sem_post(&keyShown);
        pthread_join(keyThread, NULL);
    }
    /* Nothing for processes that never drew, such as a launcher that
     * inherited the preload. */
    if (!outPath || atomic_load(&swapCount) == 0)
        return;

    long frames = lastSnapshot.swaps - warmSnapshot.swaps;
    double perFrame = frames > 0 ? 1.0 / (double)frames : 0.0;
    int64_t origin = startNs ? startNs : loadedNs;
    double keyMedianUs = -1.0;
    int samples = atomic_load(&keySampleCount);
    static int64_t takenSamples[MAX_KEY_SAMPLES];
    memcpy(takenSamples, keySamples, sizeof keySamples);
    if (samples > 0) {
        qsort(keySamples, (size_t)samples, sizeof keySamples[0], compareNs);
        int mid = samples / 2;
        double median = samples % 2 ? (double)keySamples[mid]
                                    : 0.5 * (double)(keySamples[mid - 1] + keySamples[mid]);
        keyMedianUs = median / 1e3;
    }

    /* The samples go last, in the order they were taken, for pooling. */
    size_t capacity = 1024 + (size_t)samples * 16;
    char* line = malloc(capacity);
    if (!line)
        return;
    int length = snprintf(
        line, capacity,
        "swaps=%ld frames=%ld startup_ms=%.3f loaded_ms=%.3f startup_cpu_ms=%.3f cpu_us=%.3f "
        "wall_us=%.3f allocs=%.4f frees=%.4f draws=%.4f frame_allocs_min=%ld frame_allocs_max=%ld "
        "frame_draws_min=%ld frame_draws_max=%ld rss_kb=%ld keys=%d key_timeouts=%d "
        "key_med_us=%.1f key_us=",
        atomic_load(&swapCount), frames, firstSwapNs ? (double)(firstSwapNs - origin) / 1e6 : -1.0,
        firstSwapNs ? (double)(firstSwapNs - loadedNs) / 1e6 : -1.0, (double)firstSwapCpuNs / 1e6,
        (double)(lastSnapshot.cpuNs - warmSnapshot.cpuNs) / 1e3 * perFrame,
        (double)(lastSnapshot.wallNs - warmSnapshot.wallNs) / 1e3 * perFrame,
        (double)(lastSnapshot.allocs - warmSnapshot.allocs) * perFrame,
        (double)(lastSnapshot.frees - warmSnapshot.frees) * perFrame,
        (double)(lastSnapshot.draws - warmSnapshot.draws) * perFrame, frameAllocsMin,
        frameAllocsMax, frameDrawsMin, frameDrawsMax, peakRssKb(), samples, keyTimeouts,
        keyMedianUs);
    for (int i = 0; i < samples && length > 0 && (size_t)length + 16 < capacity; ++i)
        length += snprintf(line + length, capacity - (size_t)length, i ? ",%.1f" : "%.1f",
                           (double)takenSamples[i] / 1e3);
    if (length > 0 && (size_t)length + 1 < capacity)
        line[length++] = '\n';
    int fd = open(outPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0 && length > 0) {
        ssize_t written = write(fd, line, (size_t)length);
        (void)written;
        close(fd);
    }
    free(line);
}
