// Resizing the real program's window: wide, tall, square, one pixel, and
// back. The picture follows the framebuffer's size, centred and undistorted.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

bool drawnPixel(const Capture& capture, int x, int y)
{
    return capture.red(x, y) > 20 || capture.green(x, y) > 20 || capture.blue(x, y) > 20;
}

// The drawn pixels of the window's left or right half.
Box drawnBox(const Capture& capture, bool rightHalf)
{
    Box box;
    int from = rightHalf ? capture.width / 2 : 0;
    int to = rightHalf ? capture.width : capture.width / 2;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = from; x < to; ++x) {
            if (drawnPixel(capture, x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// The pixels whose centres the outline of one copy covers.
Box modelBox(const ScenePicture& picture, int copy)
{
    Box box;
    for (Point2 p : picture.outline(copy)) {
        box.left = std::min(box.left, static_cast<int>(std::lround(p.x)));
        box.right = std::max(box.right, static_cast<int>(std::lround(p.x)) - 1);
        box.top = std::min(box.top, static_cast<int>(std::lround(p.y)));
        box.bottom = std::max(box.bottom, static_cast<int>(std::lround(p.y)) - 1);
    }
    return box;
}

std::string boxText(const Box& box)
{
    return "x " + std::to_string(box.left) + ".." + std::to_string(box.right) + ", y " +
           std::to_string(box.top) + ".." + std::to_string(box.bottom);
}

// Both copies' outlines are mirror images about the window's vertical centre
// line whenever the view is unturned or a half turn: drawn pixels whose
// mirror image has nothing drawn within a pixel.
std::vector<std::string> asymmetricPixels(const Capture& capture)
{
    std::vector<std::string> messages;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            if (!drawnPixel(capture, x, y))
                continue;
            int mirrorX = capture.width - 1 - x;
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy) {
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    int mx = mirrorX + dx;
                    int my = y + dy;
                    matched = mx >= 0 && my >= 0 && mx < capture.width && my < capture.height &&
                              drawnPixel(capture, mx, my);
                }
            }
            if (!matched)
                messages.push_back("(" + std::to_string(x) + ", " + std::to_string(y) +
                                   ") is drawn, its mirror image (" + std::to_string(mirrorX) +
                                   ", " + std::to_string(y) + ") is not");
        }
    }
    return messages;
}

struct TurnCase {
    const char* name;
    int leftPresses;
};

class ResizeTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(ResizeTest, PictureStaysCentredAndUndistortedAtEverySize)
{
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ViewState view;
    if (GetParam().leftPresses > 0) {
        pressKeys(session.run, "Left", GetParam().leftPresses);
        view.press("Left", GetParam().leftPresses);
    }
    Capture before = captureWindow(session.run);

    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1600, 600}, {600, 800}, {1000, 1000}, {1, 1}, {800, 600}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        resizeWindow(session.run, size.width, size.height);
        ScenePicture picture(view, size.width, size.height);
        Capture shown;
        std::vector<std::string> messages = checkPicture(session.run, picture, &shown);
        ASSERT_FALSE(waitForExit(session.run, 0.0)) << "the program ended";
        ASSERT_EQ(shown.width, size.width);
        ASSERT_EQ(shown.height, size.height);
        if (size.width == 1) {
            // The one sample lies at the scene's origin, between the copies;
            // no edge comes within a tenth of a pixel of it.
            std::optional<Rgb> centre = picture.expectedAt(0, 0, 0.1);
            ASSERT_TRUE(centre.has_value());
            messages = failedProbes(shown, {{"the only pixel", 0, 0, *centre}});
            EXPECT_TRUE(messages.empty()) << summary(messages);
            continue;
        }
        EXPECT_TRUE(messages.empty()) << summary(messages);
        messages = asymmetricPixels(shown);
        EXPECT_TRUE(messages.empty()) << "not symmetric about the centre line:\n"
                                      << summary(messages);

        // Where the two copies reach, as the projection for this size puts
        // them, to within two pixels.
        for (int copy = 0; copy < 2; ++copy) {
            Box expected = modelBox(picture, copy);
            bool onTheRight = picture.windowPoint(copy, {0, 0, 0}).x > size.width / 2.0;
            Box observed = drawnBox(shown, onTheRight);
            EXPECT_TRUE(std::abs(observed.left - expected.left) <= 2 &&
                        std::abs(observed.right - expected.right) <= 2 &&
                        std::abs(observed.top - expected.top) <= 2 &&
                        std::abs(observed.bottom - expected.bottom) <= 2)
                << (copy == 0 ? "smooth" : "flat") << " copy: expected " << boxText(expected)
                << " observed " << boxText(observed) << ", tolerance 2";
        }
    }
    EXPECT_EQ(differingPixels(captureWindow(session.run), before), 0)
        << "back at 800x600 the picture differs from the one before resizing";

    pressKeys(session.run, "Escape");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
    // Its output is buffered: complete only once it has ended.
    EXPECT_EQ(session.output().find("OpenGL ERROR"), std::string::npos) << session.output();
}

// 314 steps of 0.01 come within 0.002 radian of a half turn: the flat copy
// on the left, the smooth one on the right.
INSTANTIATE_TEST_SUITE_P(Views, ResizeTest,
                         ::testing::Values(TurnCase{"Unturned", 0}, TurnCase{"HalfTurn", 314}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
