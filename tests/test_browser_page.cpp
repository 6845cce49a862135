// The browser build's page around the program: a sharp picture at
// devicePixelRatio 2, the page opened from disk, what the console shows,
// what the page says where the program ends, the browser lacks WebGL 2 or
// WEBGL_provoking_vertex, or the wireframe cannot be drawn; its first
// frame, its keyboard access and focus ring, its layout zoomed to 400 %,
// and on a phone or tablet (Chromium's touch emulation) its on-screen
// keys, the drag on the canvas and its layout.
#include "browser_driver.h"
#include "scene_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Session : ProgramSession {
    bool start(const BrowserOptions& options)
    {
        setBrowserOptions(options);
        return ProgramSession::start();
    }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The text after "name":" in the controller's JSON, up to the next quote.
std::string jsonString(const std::string& json, const std::string& name)
{
    std::string key = "\"" + name + "\":\"";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return json.substr(at, json.find('"', at) - at);
}

bool jsonTrue(const std::string& json, const std::string& name)
{
    return contains(json, "\"" + name + "\":true");
}

bool jsonEmptyList(const std::string& json, const std::string& name)
{
    return contains(json, "\"" + name + "\":[]");
}

// The page as a phone or tablet shows it, worked with a finger.
struct TouchSession : Session {
    int width = 0; // the canvas's drawing buffer
    int height = 0;

    bool asDevice(int cssWidth, int cssHeight, int ratio = 1)
    {
        std::string reply =
            askPage(run, "device " + std::to_string(cssWidth) + " " + std::to_string(cssHeight) +
                             " " + std::to_string(ratio));
        return sscanf(reply.c_str(), "ok %d %d", &width, &height) == 2;
    }
    ScenePicture picture(const ViewState& view) const
    {
        return ScenePicture(view, width, height);
    }
};

// The key presses the page had while a finger worked it, and in the 0.6 s
// after the finger went.
struct Presses {
    int during = -1;
    int after = -1;
};

Presses touchPresses(ProgramRun& run, const std::string& command)
{
    Presses presses;
    sscanf(askPage(run, command).c_str(), "ok %d %d", &presses.during, &presses.after);
    return presses;
}

// The on-screen control for a key of the table ("Left", "R").
std::string control(const std::string& key)
{
    return "#controls>[data-key=" + key + "]";
}

// The xdotool name of the same key: letters in lower case.
std::string keyName(const std::string& key)
{
    return key.size() == 1 ? std::string(1, static_cast<char>(tolower(key[0]))) : key;
}

// The page's status line once it says `part`, or as it is after 5 s.
std::string statusSaying(ProgramRun& run, const std::string& part)
{
    std::string status = pageText(run, "#status");
    for (int tries = 0; tries < 50 && !contains(status, part); ++tries) {
        sleepSeconds(0.1);
        status = pageText(run, "#status");
    }
    return status;
}

// After X or Escape: the end said, the on-screen keys disabled and Start
// again offered with the focus; then the start picture to the pixel
// (filled, and in wireframe without the culling the last run had left on
// in its context), keys acting, the focus on the canvas. `start` is the
// first run's first frame.
void startAgainAfter(ProgramRun& run, const std::string& endKey, const Capture& start)
{
    pressKeys(run, "c w");
    pressKeys(run, "Left", 9);
    pressKeys(run, endKey);
    std::string status = statusSaying(run, "ended");
    EXPECT_TRUE(contains(status, "The program has ended (exit status 0)")) << status;
    EXPECT_EQ(askPage(run, "attribute #again hidden"), "ok null") << "no Start again";
    EXPECT_EQ(askPage(run, "active"), "ok \"again\"") << "the focus is not on it";
    for (const char* key : {"Left", "W", "C", "X"})
        EXPECT_EQ(askPage(run, "attribute " + control(key) + " disabled"), "ok \"\"") << key;

    askPage(run, "click #again");
    status = statusSaying(run, "Running");
    EXPECT_TRUE(contains(status, "Running")) << status;
    EXPECT_EQ(askPage(run, "attribute #again hidden"), "ok \"\"");
    EXPECT_EQ(askPage(run, "attribute " + control("W") + " disabled"), "ok null");
    EXPECT_EQ(askPage(run, "active"), "ok \"canvas\"") << "the focus is not on the canvas";
    // The new run's first frames.
    askPage(run, "draws 0.3");
    EXPECT_EQ(differingPixels(captureWindow(run), start), 0) << "not the start picture";
    ViewState view;
    pressKeys(run, "w");
    view.press("w");
    std::vector<std::string> messages = checkPicture(run, ScenePicture(view, 800, 600));
    EXPECT_TRUE(messages.empty()) << "W after starting again:\n" << summary(messages);
    pressKeys(run, "w");
    pressKeys(run, "Left", 15);
    view.press("w");
    view.press("Left", 15);
    messages = checkPicture(run, ScenePicture(view, 800, 600));
    EXPECT_TRUE(messages.empty()) << "keys after starting again:\n" << summary(messages);
}

// One device pixel per drawing-buffer pixel: the model's picture for twice
// the canvas's CSS size, after a turn and at a wide size as well.
TEST(BrowserPage, RatioTwoDrawsInDevicePixels)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"2", "http", ""})) << session.why;
    ViewState view;
    Capture shown;
    std::vector<std::string> messages =
        checkPicture(session.run, ScenePicture(view, 1600, 1200), &shown);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    pressKeys(session.run, "Left", 30);
    view.press("Left", 30);
    resizeWindow(session.run, 700, 300);
    messages = checkPicture(session.run, ScenePicture(view, 1400, 600), &shown);
    EXPECT_TRUE(messages.empty()) << "700x300 CSS pixels:\n" << summary(messages);
}

// Where no server can be run: index.html opened as a file.
TEST(BrowserPage, OpensFromDisk)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"1", "file", ""})) << session.why;
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << summary(messages);
    pressKeys(session.run, "x");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
    std::vector<std::string> problems = consoleProblems(session.output());
    EXPECT_TRUE(problems.empty()) << summary(problems) << session.output();
}

// The four lines that differ from the desktop name WebGL 2 and GLEW's
// emulation; the page shows all ten under the canvas.
TEST(BrowserPage, ConsoleNamesWebglUnderTheCanvas)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    std::string shown = pageText(session.run, "#console");
    EXPECT_TRUE(consoleProblems(shown).empty()) << summary(consoleProblems(shown)) << shown;
    EXPECT_TRUE(contains(shown, "\nOpenGL version supported OpenGL ES 3.0 (WebGL 2.0")) << shown;
    EXPECT_TRUE(contains(shown, "\nSupported GLSL version is OpenGL ES GLSL ES 3.00")) << shown;
    EXPECT_TRUE(contains(shown, "\nUsing GLEW version 1.10.0.\n")) << shown;
    EXPECT_EQ(session.output(), shown) << "standard output differs from what the page shows";
}

TEST(BrowserPage, SaysWhenTheProgramHasEnded)
{
    Session session;
    BrowserOptions options;
    options.lingerSeconds = "5";
    ASSERT_TRUE(session.start(options)) << session.why;
    EXPECT_TRUE(contains(pageText(session.run, "#status"), "Running"));
    pressKeys(session.run, "Escape");
    std::string status;
    for (int tries = 0; tries < 50 && !contains(status, "ended"); ++tries) {
        sleepSeconds(0.1);
        status = pageText(session.run, "#status");
    }
    EXPECT_TRUE(contains(status, "The program has ended (exit status 0)")) << status;
    ASSERT_TRUE(waitForExit(session.run, 20.0));
    EXPECT_EQ(session.run.exitStatus, 0);
}

// Ended by X or by Escape, the program starts again in the same document,
// as it starts, as often as asked.
TEST(BrowserPage, StartsAgainAfterTheEnd)
{
    Session session;
    BrowserOptions options;
    options.lingerSeconds = "120";
    ASSERT_TRUE(session.start(options)) << session.why;
    Capture start = captureWindow(session.run);
    for (const char* endKey : {"x", "Escape"}) {
        SCOPED_TRACE(std::string("ended by ") + endKey);
        startAgainAfter(session.run, endKey, start);
    }
}

// No blank canvas: the page says in words what is missing, the canvas is
// not described as showing the solid, and the program is not started.
TEST(BrowserPage, SaysSoWhereWebgl2IsMissing)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"1", "http", "webgl2"})) << session.why;
    std::string status = pageText(session.run, "#status");
    EXPECT_TRUE(contains(status, "cannot run TwinFacets: it offers no WebGL 2")) << status;
    EXPECT_EQ(pageText(session.run, "#console"), "");
    std::string name = replyText(askPage(session.run, "attribute #canvas aria-label"));
    EXPECT_TRUE(contains(name, "no WebGL 2: the canvas is empty")) << name;
    EXPECT_FALSE(contains(name, "smooth-shaded")) << name;
    EXPECT_EQ(askPage(session.run, "attribute " + control("Left") + " disabled"), "ok \"\"");
}

// Where the wireframe's shaders do not build, W says so in words and the
// picture stays filled after three presses, with no OpenGL error.
TEST(BrowserPage, SaysSoWhereTheWireframeCannotBeDrawn)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{"1", "http", "wireframe"})) << session.why;
    EXPECT_TRUE(contains(pageText(session.run, "#status"), "Running"));
    pressKeys(session.run, "w");
    std::string status = pageText(session.run, "#status");
    EXPECT_TRUE(contains(status, "could not draw the wireframe")) << status;
    pressKeys(session.run, "w w");
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << "not the filled picture:\n" << summary(messages);
    pressKeys(session.run, "x");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
    EXPECT_EQ(session.output().find("OpenGL ERROR"), std::string::npos) << session.output();
}

// The first-vertex edit where the browser lacks WEBGL_provoking_vertex (as
// Firefox and WebKit do): the page says the flat copy keeps the last
// corner's colour, and the picture is the program's own.
TEST(BrowserPage, SaysSoWhereTheFirstVertexCannotProvoke)
{
    Session session;
    session.run.program = programPath() + "/first-vertex";
    ASSERT_TRUE(session.start(BrowserOptions{"1", "http", "provoking-vertex"})) << session.why;
    std::string status = pageText(session.run, "#status");
    EXPECT_TRUE(contains(status, "the flat copy keeps the last corner's colour")) << status;
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << "not the program's own picture:\n" << summary(messages);
}

// The program's first frame is drawn at the canvas's size, not at the
// window's 800 x 600 first: on loads one after another, and where the
// page's ResizeObserver reports late (a load that once lost the race).
TEST(BrowserPage, FirstFrameIsDrawnAtTheCanvasSize)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    // Any size but the window's own, which would hide a frame drawn at it.
    resizeWindow(session.run, 700, 420);
    struct Load {
        int observerDelayMs;
        int times;
    };
    const Load loads[] = {{0, 4}, {300, 2}};
    for (const Load& load : loads) {
        for (int k = 0; k < load.times; ++k) {
            ASSERT_EQ(askPage(session.run, "reload " + std::to_string(load.observerDelayMs)), "ok");
            std::string report = askPage(session.run, "load");
            EXPECT_EQ(jsonNumber(report, "canvasWidth"), 700) << report;
            EXPECT_EQ(jsonNumber(report, "canvasHeight"), 420) << report;
            EXPECT_EQ(jsonNumber(report, "firstWidth"), 700)
                << "observer " << load.observerDelayMs << " ms late, load " << k << ": " << report;
            EXPECT_EQ(jsonNumber(report, "firstHeight"), 420) << report;
        }
    }
}

// A load asks for nothing that is not there (a favicon) and prints no
// warning in the browser's console.
TEST(BrowserPage, LoadsWithoutMissingFilesOrWarnings)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ASSERT_EQ(askPage(session.run, "reload"), "ok");
    std::string report = askPage(session.run, "load");
    EXPECT_TRUE(jsonEmptyList(report, "failed")) << report;
    EXPECT_TRUE(jsonEmptyList(report, "warnings")) << report;
}

// Tab and Shift+Tab take the focus off the canvas and back, and the focus
// shows; back on the canvas the program's keys act as before.
TEST(BrowserPage, TabMovesTheFocusOffTheCanvasAndBack)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    EXPECT_EQ(askPage(session.run, "focused").substr(0, 9), "ok canvas");
    pressKeys(session.run, "Tab");
    EXPECT_EQ(askPage(session.run, "focused"), "ok console pre drawn");
    pressKeys(session.run, "shift+Tab");
    EXPECT_EQ(askPage(session.run, "focused"), "ok canvas canvas drawn");
    pressKeys(session.run, "Left", 20);
    ViewState view;
    view.press("Left", 20);
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture(view, 800, 600));
    EXPECT_TRUE(messages.empty()) << summary(messages);
}

// The focus ring is drawn clear of the canvas: at ratios 1, 1.5 and 2 the
// focused canvas's own pixels are the model's picture, under the desktop
// page's ring and, in Chromium, inside the ring round a touch screen's
// canvas (a ratio of 1.5 once tinted its edge there), the ring shown.
TEST(BrowserPage, FocusRingLeavesTheCanvasAlone)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    const char* engine = getenv("TWINFACETS_BROWSER");
    const bool chromium = !engine || std::string(engine) == "chromium";
    // On a touch screen the canvas is 4px inside the page's edge, in its
    // ring; its CSS size changes from case to case, as an emulated ratio
    // alone is not reported to the page's ResizeObserver.
    struct Case {
        const char* layout;
        const char* ratio;
        int width, height; // the canvas's CSS pixels
    };
    const Case cases[] = {
        {"size 800 600", "1", 800, 600},      {"size 800 600", "1.5", 800, 600},
        {"size 800 600", "2", 800, 600},      {"device 816 1000", "1", 808, 606},
        {"device 808 1000", "1.5", 800, 600}, {"device 816 1000", "2", 808, 606},
    };
    for (const Case& each : cases) {
        const bool touch = each.layout[0] == 'd';
        if (touch && !chromium)
            continue;
        const std::string command = std::string(each.layout) + " " + each.ratio;
        std::string reply = askPage(session.run, command);
        ASSERT_EQ(reply.substr(0, 2), "ok") << command << ": " << reply;
        askPage(session.run, "focus #canvas");
        if (chromium) {
            EXPECT_EQ(askPage(session.run, "focused"), "ok canvas canvas drawn") << command;
        }
        Capture shown = captureWindow(session.run);
        // The ratio the page has (MiniBrowser keeps its own).
        const double ratio = atof(touch ? each.ratio : reply.c_str() + 3);
        EXPECT_EQ(shown.width, std::lround(each.width * ratio)) << command;
        EXPECT_EQ(shown.height, std::lround(each.height * ratio)) << command;
        std::vector<std::string> messages =
            checkPicture(session.run, ScenePicture({}, shown.width, shown.height));
        EXPECT_TRUE(messages.empty()) << command << ", focused:\n" << summary(messages);
        // The start view's copies keep well inside: the canvas's edge is the
        // clear colour, which is where a ring drawn too close shows.
        long tinted = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                if ((x == 0 || y == 0 || x == shown.width - 1 || y == shown.height - 1) &&
                    shown.red(x, y) + shown.green(x, y) + shown.blue(x, y) != 0)
                    ++tinted;
        EXPECT_EQ(tinted, 0) << command << ": edge pixels not black, focused";
        askPage(session.run, "focus #console");
        EXPECT_EQ(differingPixels(captureWindow(session.run), shown), 0)
            << command << ": focused and not";
    }
}

// Keys as Chromium 156 on X11 reports them on other layouts (measured with
// setxkbmap and xdotool): the character, the key's US place, and the legacy
// keyCode that Emscripten's GLFW reads, which is the US place's where the
// key gives a letter no US key has. A Latin letter outside the table does
// nothing, as on the desktop; a letter of another script, or punctuation
// on a layout without that letter, stands for the table letter at its US
// place.
TEST(BrowserPage, LettersOfOtherLayoutsActAsOnTheDesktop)
{
    struct LayoutKey {
        const char* layout;
        const char* key;
        const char* code;
        int keyCode;
        const char* meaning; // an xdotool name, "" for none
    };
    const LayoutKey keys[] = {
        {"tr(f)", "\xc3\xb6", "KeyX", 88, ""},     // ö
        {"lt(std)", "\xc5\xbe", "KeyW", 87, ""},   // ž
        {"de(neo)", "\xc3\xa4", "KeyC", 67, ""},   // ä
        {"br(nativo)", "\xc3\xa7", "KeyX", 88, ""}, // ç
        {"fr(bepo)", "\xc3\xa9", "KeyW", 87, ""},  // é
        {"in(iipa)", "\xc3\xa6", "KeyW", 87, ""},  // æ
        {"ru", "\xd1\x86", "KeyW", 87, "w"},       // ц
        {"ru", "\xd1\x81", "KeyC", 67, "c"},       // с
        {"ru", "\xd0\xba", "KeyR", 82, "r"},       // к
        {"il", "'", "KeyW", 87, "w"},
    };
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ViewState view;
    pressKeys(session.run, "Left", 20);
    view.press("Left", 20);
    for (const LayoutKey& key : keys) {
        std::string command = std::string("layoutkey ") + key.key + " " + key.code + " " +
                              std::to_string(key.keyCode);
        ASSERT_EQ(askPage(session.run, command), "ok") << command;
        // Then an arrow, so that the picture cannot be taken before the key
        // was handled.
        pressKeys(session.run, "Right");
        view.press(key.meaning);
        view.press("Right");
        std::vector<std::string> messages = checkPicture(session.run, ScenePicture(view, 800, 600));
        EXPECT_TRUE(messages.empty()) << key.layout << " " << key.key << ":\n" << summary(messages);
        ASSERT_FALSE(waitForExit(session.run, 0.0)) << key.layout << " " << key.key << " ended it";
    }
    ASSERT_EQ(askPage(session.run, "layoutkey \xd1\x87 KeyX 88"), "ok"); // ч, ru's X
    EXPECT_TRUE(waitForExit(session.run, 10.0)) << "the key at X's place on ru did not end it";
    EXPECT_EQ(session.run.exitStatus, 0);
}

// What a screen reader hears: a heading, the page's landmarks, and a
// name for the canvas that follows W, C and the program's end.
TEST(BrowserPage, CanvasNameFollowsTheProgram)
{
    Session session;
    BrowserOptions options;
    options.lingerSeconds = "5";
    ASSERT_TRUE(session.start(options)) << session.why;
    std::string roles = replyText(askPage(session.run, "roles"));
    EXPECT_TRUE(contains(roles, "heading: TwinFacets")) << roles;
    EXPECT_TRUE(contains(roles, "main: ")) << roles;
    EXPECT_TRUE(contains(roles, "region: What the program prints, and its keys")) << roles;
    EXPECT_TRUE(contains(roles, "smooth-shaded on the left, flat-shaded on the right; filled, "
                                "back faces drawn"))
        << roles;

    struct Step {
        const char* key;
        const char* named;
    };
    const Step steps[] = {
        {"w", "; wireframe, back faces drawn"}, {"c", "; wireframe, back faces culled"},
        {"w", "; filled, back faces culled"},   {"Left", "; filled, back faces culled"},
        {"c", "; filled, back faces drawn"},
    };
    for (const Step& step : steps) {
        pressKeys(session.run, step.key);
        std::string name = replyText(askPage(session.run, "attribute #canvas aria-label"));
        EXPECT_TRUE(contains(name, step.named)) << "after " << step.key << ": " << name;
    }
    pressKeys(session.run, "x");
    std::string name;
    for (int tries = 0; tries < 50 && !contains(name, "ended"); ++tries) {
        sleepSeconds(0.1);
        name = replyText(askPage(session.run, "attribute #canvas aria-label"));
    }
    EXPECT_EQ(name, "TwinFacets has ended: the canvas is empty");
    roles = replyText(askPage(session.run, "roles"));
    EXPECT_TRUE(contains(roles, "status: \nStaticText: The program has ended")) << roles;
    EXPECT_TRUE(contains(roles, "button: Start again")) << roles;
    EXPECT_EQ(askPage(session.run, "focused").substr(0, 8), "ok again");
}

// The W and C controls' pressed states and the sentence a screen reader
// hears follow the program's switches however they were pressed: a key on
// the canvas or a control; R changes neither.
TEST(BrowserPage, SwitchesAreAnnouncedAndShownPressed)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    EXPECT_EQ(askPage(session.run, "attribute #announced aria-live"), "ok \"polite\"");
    struct Step {
        const char* command; // a command of the page's driver
        const char* wireframe;
        const char* culled;
        const char* announced;
    };
    const Step steps[] = {
        {"press w 1", "true", "false", "Wireframe on: only the triangles' edges are drawn."},
        {"click #controls>[data-key=C]", "true", "true",
         "Back faces culled: triangles facing away are not drawn."},
        {"press r 1", "true", "true", "Back faces culled: triangles facing away are not drawn."},
        {"click #controls>[data-key=R]", "true", "true",
         "Back faces culled: triangles facing away are not drawn."},
        {"click #controls>[data-key=W]", "false", "true", "Wireframe off: the triangles are filled."},
        {"press c 1", "false", "false", "Back faces drawn: culling is off."},
    };
    for (const Step& step : steps) {
        askPage(session.run, step.command);
        EXPECT_EQ(replyText(askPage(session.run, "attribute " + control("W") + " aria-pressed")),
                  step.wireframe)
            << step.command;
        EXPECT_EQ(replyText(askPage(session.run, "attribute " + control("C") + " aria-pressed")),
                  step.culled)
            << step.command;
        EXPECT_EQ(pageText(session.run, "#announced"), step.announced) << step.command;
    }
}

// Each on-screen key gives the program the key it stands for: the picture
// after the taps is the model's, and the same keys from the keyboard give
// it again to the pixel.
TEST(BrowserTouch, TapsGiveTheKeysTheyStandFor)
{
    TouchSession session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ASSERT_TRUE(session.asDevice(390, 844));
    struct Tap {
        const char* key;
        int times;
    };
    const Tap taps[] = {{"Left", 12}, {"Up", 9}, {"C", 1}, {"Right", 4}, {"Down", 2}};
    ViewState view;
    for (const Tap& tap : taps) {
        Presses presses =
            touchPresses(session.run, "tap " + control(tap.key) + " " + std::to_string(tap.times));
        EXPECT_EQ(presses.during, tap.times) << tap.key;
        EXPECT_EQ(presses.after, 0) << tap.key;
        view.press(keyName(tap.key), tap.times);
    }
    Capture tapped;
    std::vector<std::string> messages = checkPicture(session.run, session.picture(view), &tapped);
    EXPECT_TRUE(messages.empty()) << summary(messages);

    // From the start again (R leaves culling on), then the keyboard.
    pressKeys(session.run, "r c");
    for (const Tap& tap : taps)
        pressKeys(session.run, keyName(tap.key), tap.times);
    EXPECT_EQ(differingPixels(captureWindow(session.run), tapped), 0);

    // W by a tap and by the key: the same wireframe.
    touchPresses(session.run, "tap " + control("W") + " 1");
    Capture wireframe = captureWindow(session.run);
    EXPECT_GT(differingPixels(wireframe, tapped), 0) << "W's tap changed nothing";
    pressKeys(session.run, "w w");
    EXPECT_EQ(differingPixels(captureWindow(session.run), wireframe), 0);

    // R's tap: the start view, culling still on; filled again by W's key.
    touchPresses(session.run, "tap " + control("R") + " 1");
    pressKeys(session.run, "w");
    view = {};
    view.culling = true;
    messages = checkPicture(session.run, session.picture(view));
    EXPECT_TRUE(messages.empty()) << "after R's tap:\n" << summary(messages);

    touchPresses(session.run, "tap " + control("X") + " 1");
    ASSERT_TRUE(waitForExit(session.run, 10.0));
    EXPECT_EQ(session.run.exitStatus, 0);
}

// With a keyboard too (a tablet's), Tab reaches the on-screen keys, and
// Enter or Space presses the one that has the focus, once.
TEST(BrowserTouch, ControlsPressFromTheKeyboard)
{
    TouchSession session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ASSERT_TRUE(session.asDevice(768, 1024));
    pressKeys(session.run, "Tab");
    ASSERT_EQ(askPage(session.run, "focused"), "ok - button drawn");
    pressKeys(session.run, "Return space");
    ViewState view;
    view.press("Left", 2);
    std::vector<std::string> messages = checkPicture(session.run, session.picture(view));
    EXPECT_TRUE(messages.empty()) << summary(messages);
}

// A control held down repeats, as a held key does, and stops with the
// finger.
TEST(BrowserTouch, HeldControlRepeats)
{
    TouchSession session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ASSERT_TRUE(session.asDevice(390, 844));
    Presses presses = touchPresses(session.run, "touch " + control("Left") + " 1.5 lift");
    // A first press, then 30 a second after half a second's delay.
    EXPECT_GE(presses.during, 20);
    EXPECT_LE(presses.during, 40);
    EXPECT_EQ(presses.after, 0);
    ViewState view;
    view.press("Left", presses.during);
    std::vector<std::string> messages = checkPicture(session.run, session.picture(view));
    EXPECT_TRUE(messages.empty()) << presses.during << " presses:\n" << summary(messages);
}

// A drag at one devicePixelRatio: a fresh page, the drags one after another.
void dragInKeySteps(int ratio)
{
    TouchSession session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ASSERT_TRUE(session.asDevice(390, 844, ratio));
    struct Drag {
        int dx, dy, moves;
        const char* across;
        int acrossSteps;
        const char* upDown;
        int upDownSteps;
    };
    const Drag drags[] = {
        {60, 0, 6, "Right", 30, "Up", 0},
        {-45, 30, 5, "Left", 22, "Up", 15},
        {0, -26, 1, "Left", 0, "Down", 13},
    };
    ViewState view;
    for (const Drag& drag : drags) {
        Presses presses = touchPresses(session.run, "drag 190 140 " + std::to_string(drag.dx) +
                                                        " " + std::to_string(drag.dy) + " " +
                                                        std::to_string(drag.moves) + " lift");
        EXPECT_EQ(presses.during, drag.acrossSteps + drag.upDownSteps) << drag.dx << " " << drag.dy;
        EXPECT_EQ(presses.after, 0);
        view.press(drag.across, drag.acrossSteps);
        view.press(drag.upDown, drag.upDownSteps);
        std::vector<std::string> messages = checkPicture(session.run, session.picture(view));
        EXPECT_TRUE(messages.empty()) << "after the drag by " << drag.dx << ", " << drag.dy << ":\n"
                                      << summary(messages);
    }
}

// A drag turns and tilts the view a key press for every two CSS pixels,
// whatever the device pixels: the side under the finger follows it.
TEST(BrowserTouch, DragTurnsAndTiltsInKeySteps)
{
    for (int ratio : {1, 2}) {
        SCOPED_TRACE("at ratio " + std::to_string(ratio));
        dragInKeySteps(ratio);
    }
}

// However the finger goes, no key is left held: nothing more reaches the
// program once it has.
TEST(BrowserTouch, NoKeyStaysHeld)
{
    TouchSession session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    ASSERT_TRUE(session.asDevice(390, 844));
    const std::string cases[] = {
        "tap " + control("Right") + " 25",        // rapid taps
        "touch " + control("Left") + " 1 cancel", // cancelled by the system
        "touch " + control("Up") + " 1 slide",    // slid off the control
        "touch " + control("Down") + " 1 hide",   // the page hidden
        "touch " + control("Right") + " 1 blur",  // another window focused, the page in sight
        "drag 190 140 40 10 4 cancel",
        "drag 190 140 40 10 4 leave", // on out of the canvas, lifted there
    };
    for (const std::string& command : cases) {
        Presses presses = touchPresses(session.run, command);
        EXPECT_GT(presses.during, 0) << command;
        EXPECT_EQ(presses.after, 0) << command;
    }
}

// A phone or a tablet either way up: nothing wider than the screen, no
// text cut off or under 12 CSS pixels, the on-screen keys in sight, and
// the picture undistorted in a canvas of the desktop window's proportions.
TEST(BrowserTouch, SmallScreensShowEverything)
{
    TouchSession session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    struct Screen {
        int width, height, ratio;
    };
    const Screen screens[] = {{320, 568, 1}, {568, 320, 1},  {390, 844, 2},
                              {844, 390, 1}, {768, 1024, 1}, {1024, 768, 2}};
    for (const Screen& screen : screens) {
        ASSERT_TRUE(session.asDevice(screen.width, screen.height, screen.ratio));
        std::string at = std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                         " at ratio " + std::to_string(screen.ratio);
        std::string layout = askPage(session.run, "layout");
        EXPECT_LE(jsonNumber(layout, "pageWidth"), screen.width) << at << " " << layout;
        EXPECT_TRUE(jsonEmptyList(layout, "overflowing")) << at << " " << layout;
        EXPECT_TRUE(jsonEmptyList(layout, "clipped")) << at << " " << layout;
        EXPECT_GE(jsonNumber(layout, "smallestText"), 12) << at << " " << layout;
        EXPECT_TRUE(jsonTrue(layout, "controls") && jsonTrue(layout, "controlsInView"))
            << at << " " << layout;
        double boxWidth = jsonNumber(layout, "boxWidth");
        double boxHeight = jsonNumber(layout, "boxHeight");
        EXPECT_NEAR(boxWidth * 3, boxHeight * 4, 4) << at << " " << layout;
        EXPECT_GE(boxWidth, screen.width * 0.55) << at << " " << layout;
        std::vector<std::string> messages = checkPicture(session.run, session.picture({}));
        EXPECT_TRUE(messages.empty()) << at << ":\n" << summary(messages);
    }
}

// The desktop page has no on-screen keys, and a narrow window keeps its
// text inside.
TEST(BrowserPage, DesktopPageHasNoOnScreenKeys)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    std::string layout = askPage(session.run, "layout");
    EXPECT_FALSE(jsonTrue(layout, "controls")) << layout;
    resizeWindow(session.run, 320, 400);
    layout = askPage(session.run, "layout");
    EXPECT_TRUE(jsonEmptyList(layout, "overflowing")) << layout;
    EXPECT_TRUE(jsonEmptyList(layout, "clipped")) << layout;
    EXPECT_GE(jsonNumber(layout, "smallestText"), 12) << layout;
}

} // namespace

namespace {

// A program that fails in every frame (the shader typo's edit): the console
// keeps the compiler's first lines and the last ones, says how many went
// between, and leaves a reader's scroll where the reader put it; the arrow
// keys scroll it while it has the focus.
TEST(BrowserPage, ConsoleKeepsItsFirstLinesAndTheReadersPlace)
{
    Session session;
    session.run.program = programPath() + "/shader-typo";
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    // Enough frames for a few hundred lines (a slow machine's first note
    // may say "1 line").
    std::string scroll = askPage(session.run, "scrolled #console");
    for (int tries = 0; tries < 30 && !contains(jsonString(scroll, "gap"), "lines left out");
         ++tries) {
        askPage(session.run, "draws 0.5");
        scroll = askPage(session.run, "scrolled #console");
    }
    // The wait ends at the first gap: on a slow machine it may be one line.
    EXPECT_TRUE(contains(jsonString(scroll, "gap"), "left out")) << scroll;
    EXPECT_LE(jsonNumber(scroll, "lines"), 201) << scroll;
    const double compileError = jsonNumber(scroll, "compileErrorAt");
    EXPECT_TRUE(compileError >= 0 && compileError < 100) << "the compiler's lines went: " << scroll;

    // Once a smooth scroll has ended: two reports a tenth of a second apart.
    auto settled = [&] {
        std::string last = askPage(session.run, "scrolled #console");
        for (int tries = 0; tries < 30; ++tries) {
            sleepSeconds(0.1);
            std::string now = askPage(session.run, "scrolled #console");
            if (now == last)
                break;
            last = now;
        }
        return last;
    };
    // From its end, where it follows the new lines, up a little.
    askPage(session.run, "focus #console");
    pressKeys(session.run, "Up", 4);
    scroll = settled();
    const double top = jsonNumber(scroll, "top");
    EXPECT_GT(top, 0) << scroll;
    EXPECT_LT(top + jsonNumber(scroll, "shown") + 10, jsonNumber(scroll, "height"))
        << "the arrow keys did not scroll the console up: " << scroll;
    // Back among the compiler's lines, which new ones neither move nor push out.
    askPage(session.run, "scrolled #console 60");
    askPage(session.run, "draws 1");
    scroll = askPage(session.run, "scrolled #console");
    EXPECT_EQ(jsonNumber(scroll, "top"), 60) << "new lines moved the reader: " << scroll;
    EXPECT_EQ(jsonNumber(scroll, "compileErrorAt"), compileError) << scroll;
}

// The first-vertex edit's page says, where the browser cannot choose the
// provoking vertex (Firefox, WebKit: no WEBGL_provoking_vertex), that the
// flat copy keeps the last corner's colour, and that stays said once the
// program runs; Chromium's has the extension and just runs.
TEST(BrowserPage, FirstVertexSaysWhetherItCanChoose)
{
    Session session;
    session.run.program = programPath() + "/first-vertex";
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    std::string status = pageText(session.run, "#status");
    const char* engine = getenv("TWINFACETS_BROWSER");
    if (!engine || std::string(engine) == "chromium")
        EXPECT_TRUE(contains(status, "Running")) << status;
    else
        EXPECT_TRUE(contains(status, "the flat copy keeps the last corner's colour")) << status;
}

// A program whose own shader did not build (the shader typo's edit) still
// switches to wireframe, as on the desktop: its page blames the browser
// only where the browser's own line shaders failed.
TEST(BrowserPage, WireframeOfAProgramWithATypo)
{
    Session session;
    session.run.program = programPath() + "/shader-typo";
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    Capture filled = captureWindow(session.run);
    pressKeys(session.run, "w");
    std::string status = pageText(session.run, "#status");
    EXPECT_FALSE(contains(status, "could not draw the wireframe")) << status;
    Capture lines = captureWindow(session.run);
    EXPECT_GT(differingPixels(lines, filled), 0) << "W left the copy filled";
    pressKeys(session.run, "w");
    EXPECT_EQ(differingPixels(captureWindow(session.run), filled), 0) << "W twice: not filled again";
}

// Space opens the list of edits, as Enter does.
TEST(BrowserPage, SpaceOpensTheEditsList)
{
    Session session;
    ASSERT_TRUE(session.start(BrowserOptions{})) << session.why;
    askPage(session.run, "focus #edits>summary");
    pressKeys(session.run, "space");
    EXPECT_EQ(askPage(session.run, "attribute #edits open"), "ok \"\"");
}

} // namespace

namespace {

// The guide's page, with the live program beside the text.
struct GuideSession : Session {
    // A page of the site; "": the program's own.
    bool open(const std::string& address = "guide.html")
    {
        run.program = address.empty() ? "" : programPath() + "/" + address;
        return start(BrowserOptions{});
    }
    std::string state()
    {
        return askPage(run, "guide");
    }
    // Once a smooth scroll has ended: two reports a tenth of a second apart
    // agree.
    std::string settled()
    {
        std::string last = state();
        for (int tries = 0; tries < 30; ++tries) {
            sleepSeconds(0.1);
            std::string now = state();
            if (now == last)
                break;
            last = now;
        }
        return last;
    }
    // What is wrong with the canvas as the model's picture of `view` at the
    // canvas's size; `size` gets that size.
    std::vector<std::string> differences(const ViewState& view, std::string* size = nullptr)
    {
        Capture shown = captureWindow(run);
        if (size)
            *size = std::to_string(shown.width) + "x" + std::to_string(shown.height);
        return checkPicture(run, ScenePicture(view, shown.width, shown.height));
    }
};

// An arrow key pressed with the focus in the text scrolls it and never
// reaches the program; on the canvas it turns the view and scrolls nothing.
TEST(BrowserGuide, KeysReachTheProgramOnlyFromTheCanvas)
{
    GuideSession guide;
    ASSERT_TRUE(guide.open()) << guide.why;
    pressKeys(guide.run, "Down", 8);
    std::string state = guide.settled();
    EXPECT_GT(jsonNumber(state, "scrollY"), 0) << state;
    std::vector<std::string> messages = guide.differences({});
    EXPECT_TRUE(messages.empty()) << "a key in the text reached the program:\n" << summary(messages);

    askPage(guide.run, "focus #canvas");
    pressKeys(guide.run, "Left", 20);
    ViewState view;
    view.press("Left", 20);
    messages = guide.differences(view);
    EXPECT_TRUE(messages.empty()) << summary(messages);
    EXPECT_EQ(jsonNumber(guide.settled(), "scrollY"), jsonNumber(state, "scrollY"))
        << "the canvas's keys scrolled the text";
}

// A picture's control puts the program there in the same document, from
// whatever state it was in (wireframe and culling on, turned): both off, R,
// the picture's keys, at the picture's size; and the panel's size again on
// request, the state kept.
TEST(BrowserGuide, PictureControlsActInPlace)
{
    GuideSession guide;
    ASSERT_TRUE(guide.open()) << guide.why;
    // Room for 800x600 beside the text.
    askPage(guide.run, "viewport 2000 1000");
    askPage(guide.run, "focus #canvas");
    pressKeys(guide.run, "w c");
    pressKeys(guide.run, "Left", 7);
    const double loadedAt = jsonNumber(guide.state(), "loadedAt");
    struct Shown {
        const char* control;
        const char* picture;
        int left, up;
        const char* size;
    };
    const Shown shown[] = {{"#show-twinfacets", "twinfacets.png", 40, 45, "800x600"},
                           {"#show-back", "back.png", 314, 35, "400x300"}};
    for (const Shown& picture : shown) {
        askPage(guide.run, std::string("click ") + picture.control);
        std::string state = guide.state();
        EXPECT_EQ(jsonString(state, "shown"), picture.picture) << state;
        EXPECT_EQ(jsonNumber(state, "loadedAt"), loadedAt) << "the page was loaded anew";
        ViewState view;
        view.press("Left", picture.left);
        view.press("Up", picture.up);
        std::string size;
        std::vector<std::string> messages = guide.differences(view, &size);
        EXPECT_EQ(size, picture.size) << picture.picture;
        EXPECT_TRUE(messages.empty()) << picture.picture << ":\n" << summary(messages);
    }
    askPage(guide.run, "click #fit");
    ViewState back;
    back.press("Left", 314);
    back.press("Up", 35);
    std::string size;
    std::vector<std::string> messages = guide.differences(back, &size);
    EXPECT_NE(size, "400x300") << "still at the picture's size";
    EXPECT_TRUE(messages.empty()) << size << ":\n" << summary(messages);
}

// An edit's control runs its build in the page, which says so and offers
// the way back; the way back is the program as it is.
TEST(BrowserGuide, EditRunsInPlaceAndBack)
{
    GuideSession guide;
    ASSERT_TRUE(guide.open("guide.html?edit=shader-typo#run-shader-typo")) << guide.why;
    std::string state = guide.state();
    EXPECT_TRUE(contains(jsonString(state, "running"), "the edit shader-typo")) << state;
    EXPECT_TRUE(contains(guide.output(), "ERROR")) << "not the edit's build:\n" << guide.output();
    EXPECT_EQ(replyText(askPage(guide.run, "attribute #run-shader-typo class")), "run running");

    const double loadedAt = jsonNumber(state, "loadedAt");
    ASSERT_EQ(askPage(guide.run, "follow #run-shader-typo>.run-back"), "ok");
    state = guide.state();
    EXPECT_NE(jsonNumber(state, "loadedAt"), loadedAt);
    EXPECT_EQ(jsonString(state, "running"), "The program as it is.") << state;
}

// The guide's live program starts again in place after X, as it starts,
// the text where the reader left it.
TEST(BrowserGuide, StartsAgainInPlace)
{
    GuideSession guide;
    ASSERT_TRUE(guide.open()) << guide.why;
    askPage(guide.run, "focus #canvas");
    pressKeys(guide.run, "Left", 11);
    const double loadedAt = jsonNumber(guide.state(), "loadedAt");
    pressKeys(guide.run, "x");
    EXPECT_TRUE(contains(statusSaying(guide.run, "ended"), "ended"));
    EXPECT_EQ(jsonString(guide.state(), "focused"), "again");
    askPage(guide.run, "click #again");
    EXPECT_TRUE(contains(statusSaying(guide.run, "Running"), "Running"));
    askPage(guide.run, "draws 0.3");
    std::string state = guide.state();
    EXPECT_EQ(jsonNumber(state, "loadedAt"), loadedAt) << "the page was loaded anew";
    EXPECT_EQ(jsonString(state, "focused"), "canvas") << state;
    std::vector<std::string> messages = guide.differences({});
    EXPECT_TRUE(messages.empty()) << "not the start picture:\n" << summary(messages);
    pressKeys(guide.run, "Up", 6);
    ViewState view;
    view.press("Up", 6);
    messages = guide.differences(view);
    EXPECT_TRUE(messages.empty()) << summary(messages);
}

// axe-core finds nothing against WCAG 2.1 A or AA on the program's page,
// an edit's and the guide's (running an edit), in a wide window and a
// phone-sized one.
TEST(BrowserGuide, PagesPassAxe)
{
    const char* pages[] = {"", "shader-typo", "guide.html?edit=first-vertex"};
    for (const char* page : pages) {
        GuideSession session;
        ASSERT_TRUE(session.open(page)) << page << ": " << session.why;
        for (const char* viewport : {"viewport 1280 800", "viewport 390 844"}) {
            askPage(session.run, viewport);
            EXPECT_EQ(askPage(session.run, "axe"), "ok \"\"") << page << ", " << viewport;
        }
    }
}

// In a narrow window the program moves to just above the picture whose
// control was used, in sight, and goes back above the text in a wide one.
TEST(BrowserGuide, NarrowWindowPutsTheProgramAboveItsPicture)
{
    GuideSession guide;
    ASSERT_TRUE(guide.open()) << guide.why;
    EXPECT_EQ(jsonString(guide.state(), "above"), "text");
    askPage(guide.run, "viewport 390 700");
    askPage(guide.run, "click #show-back");
    std::string state = guide.state();
    EXPECT_EQ(jsonString(state, "above"), "show-back") << state;
    EXPECT_EQ(jsonString(state, "shown"), "back.png") << state;
    ViewState view;
    view.press("Left", 314);
    view.press("Up", 35);
    std::vector<std::string> messages = guide.differences(view);
    EXPECT_TRUE(messages.empty()) << "moved, the program lost its state:\n" << summary(messages);
    askPage(guide.run, "viewport 1400 900");
    EXPECT_EQ(jsonString(guide.state(), "above"), "text");
}

// Scrolled out of sight, the canvas draws nothing, and keys still reach the
// program; back in sight it draws again, in the state they left.
TEST(BrowserGuide, DrawsOnlyWhileInSight)
{
    GuideSession guide;
    ASSERT_TRUE(guide.open()) << guide.why;
    // A narrow window: the program above the text, scrolled away with it.
    askPage(guide.run, "viewport 390 700");
    askPage(guide.run, "focus #canvas");
    std::string drawn = askPage(guide.run, "draws 0.5");
    EXPECT_TRUE(drawn.compare(0, 3, "ok ") == 0 && drawn != "ok 0") << drawn;
    // The observer says so with the page's next rendering.
    askPage(guide.run, "scroll 5000");
    std::string state = guide.state();
    for (int tries = 0; tries < 30 && jsonString(state, "drawing") != "false"; ++tries) {
        askPage(guide.run, "draws 0.1");
        state = guide.state();
    }
    EXPECT_EQ(jsonString(state, "drawing"), "false") << state;
    // A frame asked for just before may still come.
    askPage(guide.run, "draws 0.2");
    EXPECT_EQ(askPage(guide.run, "draws 1"), "ok 0");
    pressKeys(guide.run, "Left", 12);
    EXPECT_EQ(askPage(guide.run, "draws 0.5"), "ok 0");

    askPage(guide.run, "scroll 0");
    EXPECT_NE(askPage(guide.run, "draws 0.5"), "ok 0");
    EXPECT_EQ(jsonString(guide.state(), "drawing"), "true");
    ViewState view;
    view.press("Left", 12);
    std::vector<std::string> messages = guide.differences(view);
    EXPECT_TRUE(messages.empty()) << summary(messages);
}

} // namespace

namespace {

// A 1280x800 window at 100, 150, 200, 300 and 400 % (320x200 CSS pixels at
// 400 %), on the program's page, an edit's and the guide's, and the guide on a
// 320x568 phone: the canvas in sight at the top, with at least half the
// page's height (beside the guide's text, a third of its width), or, over a
// page that scrolls on under it, the page's width at 4:3 or half the
// height; nothing wider than the window or cut off across; every control
// one that Tab brings into sight; the drawing buffer the box's device
// pixels. One load a page, zoomed between the cases.
TEST(BrowserPage, ZoomKeepsThePictureAndTheControls)
{
    const char* engine = getenv("TWINFACETS_BROWSER");
    const bool chromium = !engine || std::string(engine) == "chromium";
    struct Page {
        const char* address;
        bool phone; // then also on a touch phone
    };
    const Page pages[] = {{"", false}, {"shader-typo", false}, {"guide.html", true}};
    for (const Page& page : pages) {
        GuideSession session;
        ASSERT_TRUE(session.open(page.address)) << page.address << ": " << session.why;
        std::vector<std::string> cases = {"zoom 1280 800 1", "zoom 1280 800 1.5", "zoom 1280 800 2",
                                          "zoom 1280 800 3", "zoom 1280 800 4"};
        if (page.phone && chromium)
            cases.push_back("device 320 568 1");
        for (const std::string& command : cases) {
            std::string at =
                std::string(page.address[0] ? page.address : "the program's page") + ", " + command;
            ASSERT_EQ(askPage(session.run, command).substr(0, 2), "ok") << at;
            std::string layout = askPage(session.run, "layout");
            const double pageWidth = jsonNumber(layout, "viewportWidth");
            const double pageHeight = jsonNumber(layout, "viewportHeight");
            const double width = jsonNumber(layout, "boxWidth");
            const double height = jsonNumber(layout, "boxHeight");
            const double ratio = jsonNumber(layout, "ratio");
            EXPECT_LE(jsonNumber(layout, "pageWidth"), pageWidth) << at << " " << layout;
            EXPECT_TRUE(jsonEmptyList(layout, "overflowing")) << at << " " << layout;
            EXPECT_TRUE(jsonEmptyList(layout, "clipped")) << at << " " << layout;
            EXPECT_TRUE(jsonEmptyList(layout, "unreachable")) << at << " " << layout;
            EXPECT_GE(jsonNumber(layout, "smallestText"), 12) << at << " " << layout;
            EXPECT_GE(jsonNumber(layout, "boxTop"), 0) << at << " " << layout;
            EXPECT_LE(jsonNumber(layout, "boxTop") + height, pageHeight + 0.5)
                << at << " " << layout;
            const bool besideText = height >= pageHeight / 2 && width >= pageWidth / 3;
            const bool overText =
                width >= pageWidth * 0.9 && height >= std::min(pageHeight / 2, width * 3 / 4) - 1;
            EXPECT_TRUE(besideText || overText)
                << at << ": the canvas is " << width << "x" << height << " CSS pixels of "
                << pageWidth << "x" << pageHeight << " " << layout;
            EXPECT_NEAR(jsonNumber(layout, "bufferWidth"), width * ratio, 1) << at << " " << layout;
            EXPECT_NEAR(jsonNumber(layout, "bufferHeight"), height * ratio, 1)
                << at << " " << layout;
        }
    }
}

} // namespace
