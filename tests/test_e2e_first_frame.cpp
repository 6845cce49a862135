// The real program's first frame, and a turned and tilted one, as the
// window shows them.
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double r3 = std::sqrt(3.0);
// Corners of the solid the probes aim between: the apex, the front corners
// of the lower ring (circumradius 2 at y = 0.5) and of the upper ring (1.5
// at y = 1.5), and the top's centre.
const Vec3 apex = {0, -1.5, 0};
const Vec3 lowerFront = {0, 0.5, 2};
const Vec3 lowerFrontRight = {r3, 0.5, 1};
const Vec3 lowerFrontLeft = {-r3, 0.5, 1};
const Vec3 upperFront = {0, 1.5, 1.5};
const Vec3 upperFrontRight = {0.75 * r3, 1.5, 0.75};
const Vec3 upperFrontLeft = {-0.75 * r3, 1.5, 0.75};
const Vec3 topCentre = {0, 1.5, 0};

const int smooth = 0;
const int flat = 1;

TEST(FirstFrame, ShowsFlatFacesOnTheRightGradedOnTheLeftOnBlack)
{
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ScenePicture picture(ViewState{}, 800, 600);

    Capture shown;
    std::vector<std::string> messages = checkPicture(session.run, picture, &shown);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    // The faces turned to the viewer, each probed at its centroid. Flat:
    // the colour of the face's last corner; smooth: the mean of its three.
    // clang-format off
    std::vector<Probe> probes = {
        probeAt(picture, "flat band, front left quad", flat,
                {lowerFrontLeft, upperFrontLeft, lowerFront, upperFront}, {255, 0, 0}),
        probeAt(picture, "flat band, front right quad", flat,
                {lowerFront, upperFront, lowerFrontRight, upperFrontRight}, {255, 255, 0}),
        probeAt(picture, "flat pyramid, front left face", flat,
                {apex, lowerFrontLeft, lowerFront}, {153, 0, 0}),
        probeAt(picture, "flat pyramid, front right face", flat,
                {apex, lowerFront, lowerFrontRight}, {153, 153, 0}),
        probeAt(picture, "smooth pyramid, front right face", smooth,
                {apex, lowerFront, lowerFrontRight}, {123, 72, 21}),
        probeAt(picture, "smooth pyramid, front left face", smooth,
                {apex, lowerFrontLeft, lowerFront}, {123, 21, 72}),
        probeAt(picture, "smooth band, triangle upper front, lower front, upper front right",
                smooth, {upperFront, lowerFront, upperFrontRight}, {255, 85, 0}),
        {"top left corner", 2, 2, {0, 0, 0}},
        {"bottom right corner", 797, 597, {0, 0, 0}},
        {"between the copies", 400, 300, {0, 0, 0}},
        probeAt(picture, "above the smooth copy", smooth, {{0, 2.5, 0}}, {0, 0, 0}),
    };
    // clang-format on
    messages = failedProbes(shown, probes);
    EXPECT_TRUE(messages.empty()) << summary(messages);
}

TEST(FirstFrame, TurnedAndTiltedFrameShowsTheGreyTop)
{
    ProgramSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ViewState view;
    pressKeys(session.run, "Left", 40);
    view.press("Left", 40);
    pressKeys(session.run, "Up", 45);
    view.press("Up", 45);
    ScenePicture picture(view, 800, 600);

    Capture shown;
    std::vector<std::string> messages = checkPicture(session.run, picture, &shown);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    std::vector<Probe> probes = {
        probeAt(picture, "smooth copy's top", smooth, {topCentre}, {204, 204, 204}),
        probeAt(picture, "flat copy's top", flat, {topCentre}, {204, 204, 204}),
    };
    messages = failedProbes(shown, probes);
    EXPECT_TRUE(messages.empty()) << summary(messages);
}

} // namespace
