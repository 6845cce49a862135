// A test fixture on the shared hidden window: the scene is set up once per
// test binary as main sets it up, and every test starts from, and leaves
// behind, main's start-up state, so that tests do not depend on their order.
#pragma once

#include "gl_fixture.h"

#include <cstdio>
#include <string>

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Puts back the start-up state: both angles 0, the identity view, filled
// polygons, culling off, counter-clockwise fronts, the 800x600 viewport and
// projection in both programs, the window's close flag clear and no
// OpenGL error pending.
void restoreStartState();

// Everything written to standard output (file descriptor 1, printf
// included) between construction and finish().
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    std::string finish();

  private:
    int savedFd_ = -1;
    std::FILE* file_ = nullptr;
};
