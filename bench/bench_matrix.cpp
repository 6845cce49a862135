// The matrix operations as the program uses them: the view rebuilt on a
// key, the model-view of one pass, the projection of a resize.

#include "input/KeyControls.h"
#include "math/LinearR4.h"
#include "render/SceneGeometry.h"

#include <benchmark/benchmark.h>

#include <cmath>

static void SetRotation(benchmark::State& state)
{
    Matrix4 m;
    double c = std::cos(0.3);
    double s = std::sin(0.3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(s);
        m.setRotation(c, s, 0.0, 1.0, 0.0);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(SetRotation);

static void MultiplyRight(benchmark::State& state)
{
    Matrix4 m;
    Matrix4 a;
    m.setRotation(std::cos(0.2), std::sin(0.2), 1.0, 0.0, 0.0);
    a.setRotation(std::cos(0.3), std::sin(0.3), 0.0, 1.0, 0.0);
    Matrix4 start = m;
    for (auto _ : state) {
        m = start;
        benchmark::DoNotOptimize(a);
        m.multiplyRight(a);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(MultiplyRight);

// Copy of the view, translation, scale and conversion: one pass of a frame.
static void ModelviewOfPass(benchmark::State& state)
{
    Matrix4 view;
    view.setRotation(std::cos(0.2), std::sin(0.2), 1.0, 0.0, 0.0);
    Matrix4 modelview;
    float floats[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(view);
        modelview = view;
        modelview.multiplyTranslation(-1.5, 0.0, 0.0);
        modelview.multiplyScale(0.5);
        modelview.toFloatColumns(floats);
        benchmark::DoNotOptimize(floats);
    }
}
BENCHMARK(ModelviewOfPass);

static void SetOrthographic(benchmark::State& state)
{
    Matrix4 m;
    double half = 3.6;
    for (auto _ : state) {
        benchmark::DoNotOptimize(half);
        m.setOrthographic(-half, half, -2.7, 2.7, -3.0, 3.0);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(SetOrthographic);

static void ToFloatColumns(benchmark::State& state)
{
    Matrix4 m;
    m.setRotation(std::cos(0.2), std::sin(0.2), 1.0, 0.0, 0.0);
    float floats[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        m.toFloatColumns(floats);
        benchmark::DoNotOptimize(floats);
    }
}
BENCHMARK(ToFloatColumns);

// Both rotations and their product, as every turn or tilt key does.
static void RebuildViewMatrix(benchmark::State& state)
{
    viewAzimuth = 0.4;
    viewElevation = 0.2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(viewAzimuth);
        rebuildViewMatrix();
        benchmark::DoNotOptimize(viewMatrix);
    }
}
BENCHMARK(RebuildViewMatrix);

BENCHMARK_MAIN();
