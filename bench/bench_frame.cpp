// drawScene and onKey on a real context. With a software driver the frame
// figures include rasterising; the key handler's include only its own work.

#include "bench_context.h"

#include "input/KeyControls.h"
#include "render/FrameRendering.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

static bool haveContext(benchmark::State& state)
{
    if (benchWindow())
        return true;
    state.SkipWithError("no OpenGL context");
    return false;
}

// One whole frame, finished on the driver's side.
static void DrawSceneFinished(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    for (auto _ : state) {
        drawScene();
        glFinish();
    }
}
BENCHMARK(DrawSceneFinished);

// What drawScene costs the calling thread; the driver works behind it.
static void DrawSceneSubmitted(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    for (auto _ : state)
        drawScene();
    glFinish();
}
BENCHMARK(DrawSceneSubmitted);

static void pressKey(int key, int action = GLFW_PRESS)
{
    onKey(benchWindow(), key, 0, action, 0);
}

static void TurnKey(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    for (auto _ : state)
        pressKey(GLFW_KEY_LEFT);
    pressKey(GLFW_KEY_R);
}
BENCHMARK(TurnKey);

// Up and down in turn, so that the tilt never rests at its limit.
static void TiltKey(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    bool up = true;
    for (auto _ : state) {
        pressKey(up ? GLFW_KEY_UP : GLFW_KEY_DOWN);
        up = !up;
    }
    pressKey(GLFW_KEY_R);
}
BENCHMARK(TiltKey);

static void WireframeKey(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    for (auto _ : state)
        pressKey(GLFW_KEY_W);
    if (!fillMode)
        pressKey(GLFW_KEY_W);
}
BENCHMARK(WireframeKey);

static void ReleaseIgnored(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    for (auto _ : state)
        pressKey(GLFW_KEY_LEFT, GLFW_RELEASE);
}
BENCHMARK(ReleaseIgnored);

// A turn and the frame that shows it.
static void TurnThenFrame(benchmark::State& state)
{
    if (!haveContext(state))
        return;
    for (auto _ : state) {
        pressKey(GLFW_KEY_LEFT);
        drawScene();
        glFinish();
    }
    pressKey(GLFW_KEY_R);
}
BENCHMARK(TurnThenFrame);

BENCHMARK_MAIN();
