// Heap use of the per-frame and per-event code, on the real driver. This
// binary replaces malloc, calloc, realloc, the aligned allocators and every
// operator new with counting versions that hand on to glibc's allocator.
//
// The llvmpipe driver itself allocates a few blocks per frame on the
// calling thread (about ten, from swrast_dri.so), so "allocates nothing"
// is checked for the program's own code: each allocation made on the
// counted thread is traced back along the call stack, past the C and C++
// runtime libraries, to the first frame outside them. If that frame is in
// this executable (which holds the program's code, linked in statically,
// and the test's) the allocation is the program's; if it is in the driver,
// libGL, GLEW or GLFW it is theirs. So a std::string or printf buffer made
// on the program's behalf by the runtime counts as the program's, while
// what the driver does inside a glDrawArrays does not.
#include "scene_test.h"
#include "solid_model.h"

#include "input/KeyControls.h"
#include "input/Viewport.h"
#include "render/FrameRendering.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <new>
#include <pthread.h>
#include <unwind.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

// Bounds of this executable's code, from the GNU linker.
extern char __executable_start;
extern char etext;
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> anyThread{0};
std::atomic<long> callingThread{0};
std::atomic<long> ownCode{0};
pthread_t countedThread;

struct CodeRange {
    uintptr_t begin, end;
};

CodeRange runtimeCode[16];
int runtimeCodeCount = 0;
thread_local bool insideNote = false;

bool inThisExecutable(uintptr_t address)
{
    return address >= reinterpret_cast<uintptr_t>(&__executable_start) &&
           address < reinterpret_cast<uintptr_t>(&etext);
}

bool inRuntime(uintptr_t address)
{
    for (int k = 0; k < runtimeCodeCount; ++k)
        if (address >= runtimeCode[k].begin && address < runtimeCode[k].end)
            return true;
    return false;
}

int noteRuntimeLibrary(dl_phdr_info* info, size_t, void*)
{
    const char* runtimes[] = {"/libc.so", "/libstdc++.so", "/libgcc_s.so", "/libm.so"};
    bool isRuntime = false;
    for (const char* runtime : runtimes)
        isRuntime = isRuntime || (info->dlpi_name && std::strstr(info->dlpi_name, runtime));
    if (!isRuntime)
        return 0;
    for (int k = 0; k < info->dlpi_phnum && runtimeCodeCount < 16; ++k) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[k];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
            uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            runtimeCode[runtimeCodeCount++] = {begin, begin + segment.p_memsz};
        }
    }
    return 0;
}

struct StackWalk {
    uintptr_t caller;
    bool reachedCaller;
    int framesSkipped;
    int verdict; // -1 undecided, 0 someone else's, 1 the program's
};

_Unwind_Reason_Code walkFrame(_Unwind_Context* context, void* argument)
{
    StackWalk& walk = *static_cast<StackWalk*>(argument);
    uintptr_t address = _Unwind_GetIP(context);
    if (!walk.reachedCaller) {
        // Skip the frames of the counting code itself.
        walk.reachedCaller = address == walk.caller;
        if (!walk.reachedCaller)
            return ++walk.framesSkipped > 8 ? _URC_END_OF_STACK : _URC_NO_REASON;
    }
    if (inRuntime(address))
        return _URC_NO_REASON;
    walk.verdict = inThisExecutable(address) ? 1 : 0;
    return _URC_END_OF_STACK;
}

bool madeByTheProgram(const void* caller)
{
    StackWalk walk{reinterpret_cast<uintptr_t>(caller), false, 0, -1};
    _Unwind_Backtrace(walkFrame, &walk);
    if (walk.verdict >= 0)
        return walk.verdict == 1;
    // The walk lost its way: judge by the immediate caller alone.
    return inThisExecutable(reinterpret_cast<uintptr_t>(caller));
}

void note(const void* caller)
{
    if (!counting.load(std::memory_order_relaxed) || insideNote)
        return;
    insideNote = true;
    anyThread.fetch_add(1, std::memory_order_relaxed);
    if (pthread_equal(pthread_self(), countedThread)) {
        callingThread.fetch_add(1, std::memory_order_relaxed);
        if (madeByTheProgram(caller))
            ownCode.fetch_add(1, std::memory_order_relaxed);
    }
    insideNote = false;
}

struct Counts {
    long anyThread, callingThread, ownCode;
};

// Runs `work` `times` times and returns the allocations made meanwhile.
template <typename Work> Counts countAllocations(int times, Work work)
{
    if (runtimeCodeCount == 0) {
        dl_iterate_phdr(noteRuntimeLibrary, nullptr);
        // The unwinder's own first-use set-up, outside the counting.
        madeByTheProgram(__builtin_return_address(0));
    }
    countedThread = pthread_self();
    anyThread = callingThread = ownCode = 0;
    counting = true;
    for (int i = 0; i < times; ++i)
        work();
    counting = false;
    return {anyThread.load(), callingThread.load(), ownCode.load()};
}

void* newOrThrow(size_t size, const void* caller)
{
    note(caller);
    void* p = __libc_malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* alignedNewOrThrow(size_t size, std::align_val_t alignment, const void* caller)
{
    note(caller);
    void* p = __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    note(__builtin_return_address(0));
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    note(__builtin_return_address(0));
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *result = p;
    return 0;
}
}

void* operator new(size_t size)
{
    return newOrThrow(size, __builtin_return_address(0));
}

void* operator new[](size_t size)
{
    return newOrThrow(size, __builtin_return_address(0));
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    note(__builtin_return_address(0));
    return __libc_malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    note(__builtin_return_address(0));
    return __libc_malloc(size ? size : 1);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow(size, alignment, __builtin_return_address(0));
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow(size, alignment, __builtin_return_address(0));
}

void operator delete(void* p) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

class AllocationTest : public SceneTest {};

TEST_F(AllocationTest, CountersTellTheProgramsAllocationsFromTheDrivers)
{
    // Made here directly, and made by the C++ runtime for code here (the
    // string's storage is allocated inside libstdc++): the program's.
    Counts own = countAllocations(3, [] {
        void* volatile block = std::malloc(16);
        std::free(block);
        int* volatile number = new int(1);
        delete number;
        std::string text(100, 'x');
        EXPECT_EQ(text.size(), 100u);
    });
    EXPECT_EQ(own.ownCode, 9);
    EXPECT_EQ(own.callingThread, 9);

    // Made by the driver while this code calls it: not the program's.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    Counts driver = countAllocations(
        3, [] { glBufferData(GL_ARRAY_BUFFER, 1 << 16, nullptr, GL_STATIC_DRAW); });
    glDeleteBuffers(1, &buffer);
    EXPECT_GT(driver.callingThread, 0);
    EXPECT_EQ(driver.ownCode, 0);
}

TEST_F(AllocationTest, DrawSceneAllocatesNothing)
{
    setViewMatrix(View{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    // Warm-up: the driver builds its shader variants and state on the
    // first frames.
    for (int i = 0; i < 3; ++i)
        drawScene();
    glFinish();

    Counts counts = countAllocations(50, [] { drawScene(); });
    glFinish();
    printf("drawScene x50: %ld allocations in all, %ld on this thread, %ld by the program\n",
           counts.anyThread, counts.callingThread, counts.ownCode);
    EXPECT_EQ(counts.ownCode, 0);
}

TEST_F(AllocationTest, KeyAndResizeHandlersAllocateNothing)
{
    GLFWwindow* window = glFixtureWindow();
    const int keys[] = {GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_LEFT, GLFW_KEY_RIGHT, GLFW_KEY_R,
                        GLFW_KEY_W,  GLFW_KEY_C,    GLFW_KEY_A,    GLFW_KEY_X,     GLFW_KEY_ESCAPE};
    // One warm-up round of everything, then the counted rounds.
    auto everyKey = [&] {
        for (int key : keys)
            for (int action : {GLFW_PRESS, GLFW_REPEAT, GLFW_RELEASE})
                onKey(window, key, 0, action, 0);
    };
    auto resizes = [&] {
        onFramebufferSize(window, 600, 800);
        onFramebufferSize(window, 0, 0);
        onFramebufferSize(window, 1600, 600);
        onFramebufferSize(window, 800, 600);
    };
    everyKey();
    resizes();

    Counts keyCounts = countAllocations(20, everyKey);
    Counts resizeCounts = countAllocations(20, resizes);
    printf("onKey x600: %ld in all, %ld on this thread, %ld by the program\n", keyCounts.anyThread,
           keyCounts.callingThread, keyCounts.ownCode);
    printf("onFramebufferSize x80: %ld in all, %ld on this thread, %ld by the program\n",
           resizeCounts.anyThread, resizeCounts.callingThread, resizeCounts.ownCode);
    EXPECT_EQ(keyCounts.ownCode, 0);
    EXPECT_EQ(resizeCounts.ownCode, 0);
}
