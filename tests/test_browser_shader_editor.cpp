// The shader editor, in the guide's page beside the live program: it shows
// the running build's four texts (the program's own, or an edit's where one
// runs); an edit built in the page gives the picture and the messages of
// the desktop program built with the same edit (TWINFACETS_SHADER_EDITS
// holds its pictures and console, which tests/CMakeLists.txt makes), filled
// and in W and C; the page's address keeps the edit and a link opens with
// it, an old link to the program's page too; Restore gives back the start
// picture exactly; keys typed into a text stay there, and Escape leaves it;
// and the editor passes axe-core and fits a phone.
#include "browser_driver.h"
#include "scene_picture.h"

#include "render/ShaderPrograms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TWINFACETS_SHADER_EDITS
#error "TWINFACETS_SHADER_EDITS must name the folder of the edited desktop programs' pictures"
#endif

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The editors' texts, by the page's numbers.
enum Text { smoothVertex, smoothFragment, flatVertex, flatFragment };

// One change to one text, as tests/CMakeLists.txt makes it for the desktop
// program of the same name.
struct Change {
    Text text;
    const char* find;
    const char* replace;
};

const std::vector<Change> inverted = {
    {smoothFragment, "vec4(theColor, 1.0f)", "vec4(1.0 - theColor, 1.0f)"},
    {flatFragment, "vec4(theColor, 1.0f)", "vec4(1.0 - theColor, 1.0f)"},
};
const std::vector<Change> swapped = {
    {smoothVertex, "theColor = vertColor", "theColor = vertColor.brg"},
    {flatVertex, "theColor = vertColor", "theColor = vertColor.brg"},
};
const std::vector<Change> typo = {
    {smoothFragment, "vec4(theColor, 1.0f)", "vec4(theColour, 1.0f)"},
};

std::string percentEncoded(const std::string& text)
{
    std::string encoded;
    for (unsigned char c : text) {
        char escape[4];
        snprintf(escape, sizeof escape, "%%%02X", c);
        encoded += isalnum(c) ? std::string(1, static_cast<char>(c)) : escape;
    }
    return encoded;
}

// The desktop program's still NAME ("wireframe.png") with edit EDIT.
Capture desktopPicture(const std::string& edit, const std::string& name)
{
    std::string folder = std::string(TWINFACETS_SHADER_EDITS) + "/" + edit + "/";
    // A file of this run's own: the engines' groups read the same pictures
    // at once.
    std::string ppm = temporaryFile("twinfacets-desktop-picture");
    std::string command = "convert 'png:" + folder + name + "' 'ppm:" + ppm + "'";
    if (system(command.c_str()) != 0)
        return {};
    Capture picture = readPpm(ppm);
    unlink(ppm.c_str());
    return picture;
}

// Where a picture differs, the page's goes beside the desktop's, as
// NAME-page.ppm, to be looked at.
long pixelsOff(const Capture& page, const Capture& desktop, const std::string& edit,
               const std::string& name)
{
    long off = differingPixels(page, desktop);
    if (off == 0)
        return 0;
    std::string path = std::string(TWINFACETS_SHADER_EDITS) + "/" + edit + "/" + name + "-page.ppm";
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fprintf(file, "P6\n%d %d\n255\n", page.width, page.height);
        fwrite(page.rgb.data(), 1, page.rgb.size(), file);
        fclose(file);
    }
    return off;
}

// What the program itself printed after the key guide's last line: its
// build's messages and its OpenGL errors, the drivers' logs left out (their
// wording differs), each run of one OpenGL error line counted once (the
// page draws more frames before a capture than the desktop does).
std::vector<std::string> programMessages(const std::string& console, size_t from)
{
    std::vector<std::string> lines;
    size_t at = from;
    while (at < console.size()) {
        size_t end = console.find('\n', at);
        std::string line = console.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? console.size() : end + 1;
        bool own = line.compare(0, 7, "ERROR::") == 0 || line.compare(0, 13, "OpenGL ERROR:") == 0;
        if (own && (lines.empty() || lines.back() != line))
            lines.push_back(line);
    }
    return lines;
}

const std::string keyGuideEnd = "Press EXCAPE or 'X' or 'x' to exit.\n";

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

struct EditorSession : ProgramSession {
    // The guide's page at `page` ("guide.html?edit=NAME", say), its canvas
    // the desktop window's size, so that its pictures compare.
    bool start(const std::string& hash = "", const std::string& page = "guide.html")
    {
        BrowserOptions options;
        options.hash = hash;
        setBrowserOptions(options);
        run.program = programPath() + "/" + page;
        if (!ProgramSession::start())
            return false;
        resizeWindow(run, 800, 600);
        return true;
    }
    std::string ask(const std::string& command)
    {
        return askPage(run, command);
    }
    bool edit(const std::vector<Change>& changes)
    {
        for (const Change& change : changes) {
            std::string reply = ask("shader-edit " + std::to_string(change.text) + " " +
                                    percentEncoded(change.find) + " " +
                                    percentEncoded(change.replace));
            if (reply.compare(0, 2, "ok") != 0) {
                ADD_FAILURE() << "shader-edit: " << reply;
                return false;
            }
        }
        return true;
    }
    // Started with `changes` made and built: the editor's status after the
    // build; "" where the page did not come up or an edit could not be made.
    std::string startBuilt(const std::vector<Change>& changes)
    {
        return start() && edit(changes) ? build() : "";
    }
    // Built, and the keys back on the canvas, as a click on it gives them.
    // The build's messages take room from the canvas in the live program's
    // panel: the window grows to give it its size again.
    std::string build()
    {
        std::string status = replyText(ask("shader-build"));
        resizeWindow(run, 800, 600);
        ask("focus #canvas");
        return status;
    }
    // The fragment of the page's address, "" where it has none.
    std::string hash()
    {
        std::string address = replyText(ask("address"));
        size_t at = address.find('#');
        return at == std::string::npos ? "" : address.substr(at);
    }
};

// The program's four texts, as the browser build has them, one a row.
std::vector<std::string> ownTexts()
{
    return {smoothVertexSource, smoothFragmentSource, flatVertexSource, flatFragmentSource};
}

// The four texts in the page's editors, read from its JSON reply: an array
// of strings with JSON's escapes.
std::vector<std::string> shownTexts(EditorSession& session)
{
    std::string reply = session.ask("shader-texts");
    std::vector<std::string> texts;
    size_t at = reply.find('[');
    while (at != std::string::npos && (at = reply.find('"', at)) != std::string::npos) {
        std::string text;
        for (++at; at < reply.size() && reply[at] != '"'; ++at) {
            if (reply[at] != '\\') {
                text += reply[at];
                continue;
            }
            char escaped = reply[++at];
            if (escaped == 'u') {
                text += static_cast<char>(strtol(reply.substr(at + 1, 4).c_str(), nullptr, 16));
                at += 4;
            } else {
                text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
        }
        texts.push_back(text);
        ++at;
    }
    return texts;
}

TEST(BrowserShaderEditor, ShowsTheProgramsOwnTexts)
{
    EditorSession session;
    ASSERT_TRUE(session.start()) << session.why;
    EXPECT_EQ(shownTexts(session), ownTexts());
    EXPECT_EQ(session.hash(), "");
}

// The page after the keys of the guide's stills twinfacets.png (filled),
// wireframe.png (then W) and wireframe-culled.png (then C), against those
// stills of the desktop program built with `edit`.
void expectTheDesktopsStills(EditorSession& session, const std::string& edit)
{
    struct Step {
        const char* keys;
        int times;
        const char* still;
        bool cropped; // to the solids, as that still is
    };
    const Step steps[] = {
        {"Left", 40, nullptr, false},
        {"Up", 45, "twinfacets.png", false},
        {"w", 1, "wireframe.png", true},
        {"c", 1, "wireframe-culled.png", true},
    };
    ViewState view;
    for (const Step& step : steps) {
        pressKeys(session.run, step.keys, step.times);
        view.press(step.keys, step.times);
        if (!step.still)
            continue;
        Capture desktop = desktopPicture(edit, step.still);
        ASSERT_GT(desktop.width, 0) << "no desktop picture " << step.still;
        Capture page = captureWindow(session.run);
        if (step.cropped)
            page = cropToSolids(page, ScenePicture(view, 800, 600));
        EXPECT_EQ(pixelsOff(page, desktop, edit, step.still), 0) << step.still << ", " << edit;
    }
}

// Edits that build, made in the page, against the desktop program built
// with each: the fragment colour inverted, and the colour's channels
// swapped in the vertex texts (which the wireframe's own vertex shaders
// must follow).
TEST(BrowserShaderEditor, EditsGiveTheDesktopsPictures)
{
    struct Edit {
        const char* name;
        const std::vector<Change>& changes;
    };
    const Edit edits[] = {{"inverted", inverted}, {"swapped", swapped}};
    for (const Edit& edit : edits) {
        EditorSession session;
        std::string status = session.startBuilt(edit.changes);
        ASSERT_FALSE(status.empty()) << session.why;
        EXPECT_TRUE(contains(status, "2 texts edited. Both programs linked.")) << status;
        EXPECT_TRUE(consoleProblems(session.output()).empty())
            << edit.name << ": the build printed something:\n" << session.output();
        expectTheDesktopsStills(session, edit.name);
        EXPECT_EQ(session.output().find("OpenGL ERROR"), std::string::npos) << session.output();
    }
}

// The guide's typo, made in the page: the desktop's pictures (the flat copy
// alone, in W too), and its messages in its order (its logs in this
// driver's words).
TEST(BrowserShaderEditor, TypoGivesTheDesktopsMessagesAndPicture)
{
    EditorSession session;
    std::string status = session.startBuilt(typo);
    ASSERT_FALSE(status.empty()) << session.why;
    EXPECT_TRUE(contains(status, "The smooth program did not link")) << status;
    expectTheDesktopsStills(session, "typo");

    std::string desktopConsole = readFile(std::string(TWINFACETS_SHADER_EDITS) + "/typo/console.txt");
    size_t desktopStart = desktopConsole.find(keyGuideEnd);
    ASSERT_NE(desktopStart, std::string::npos) << desktopConsole;
    std::string pageConsole = session.output();
    size_t pageStart = pageConsole.find(keyGuideEnd);
    ASSERT_NE(pageStart, std::string::npos) << pageConsole;
    std::vector<std::string> expected =
        programMessages(desktopConsole, desktopStart + keyGuideEnd.size());
    std::vector<std::string> shown = programMessages(pageConsole, pageStart + keyGuideEnd.size());
    ASSERT_GE(expected.size(), 2u) << desktopConsole;
    EXPECT_EQ(joined(shown), joined(expected)) << "the page printed:\n" << pageConsole;
    // Each log names the misspelt name.
    EXPECT_TRUE(contains(pageConsole.substr(pageStart), "theColour")) << pageConsole;
}

// A link with the page's address after an edit opens with the edit built,
// and says so, above the picture too; Restore then gives the start picture
// exactly, and takes the edit out of the address.
TEST(BrowserShaderEditor, LinkReopensTheEditAndRestoreUndoesIt)
{
    std::string link;
    Capture start;
    Capture edited;
    {
        EditorSession session;
        ASSERT_TRUE(session.start()) << session.why;
        start = captureWindow(session.run);
        ASSERT_TRUE(session.edit(inverted));
        session.build();
        edited = captureWindow(session.run);
        EXPECT_GT(differingPixels(edited, start), 0) << "the edit changed nothing";
        link = session.hash();
        EXPECT_EQ(link.compare(0, 9, "#shaders="), 0) << link;
    }
    EditorSession session;
    ASSERT_TRUE(session.start(link)) << session.why;
    std::string status = replyText(session.ask("shader-status"));
    EXPECT_TRUE(contains(status, "Opened from a link with edited shaders: 2 texts edited"))
        << status;
    std::vector<std::string> texts = ownTexts();
    for (const Change& change : inverted) {
        std::string& text = texts[change.text];
        text.replace(text.find(change.find), std::string(change.find).size(), change.replace);
    }
    EXPECT_EQ(shownTexts(session), texts);
    EXPECT_EQ(differingPixels(captureWindow(session.run), edited), 0);
    std::string panel = session.ask("guide");
    EXPECT_TRUE(contains(panel, "\"running\":\"The program with its shaders edited")) << panel;

    status = replyText(session.ask("shader-restore"));
    EXPECT_TRUE(contains(status, "Restored: the program's own texts")) << status;
    panel = session.ask("guide");
    EXPECT_TRUE(contains(panel, "\"running\":\"The program as it is.\"")) << panel;
    EXPECT_EQ(differingPixels(captureWindow(session.run), start), 0);
    EXPECT_EQ(shownTexts(session), ownTexts());
    EXPECT_EQ(session.hash(), "");
}

// A link whose text is far longer than any shader (it would reach the
// program on its stack) is shown but not built: the program's own picture.
TEST(BrowserShaderEditor, OverlongTextFromALinkIsNotBuilt)
{
    std::string text = "//" + std::string(70000, 'a');
    EditorSession session;
    ASSERT_TRUE(session.start("#shaders=" + percentEncoded("{\"smoothFragmentSource\": \"" + text +
                                                            "\"}")))
        << session.why;
    std::string status = replyText(session.ask("shader-status"));
    EXPECT_TRUE(contains(status, "not built, a text is longer than 65536 characters")) << status;
    std::vector<std::string> messages = checkPicture(session.run, ScenePicture({}, 800, 600));
    EXPECT_TRUE(messages.empty()) << summary(messages);
    EXPECT_TRUE(consoleProblems(session.output()).empty()) << session.output();
}

// What a screen reader finds: each text a text box named by its label,
// the two controls, and the outcome of a build in a status line.
TEST(BrowserShaderEditor, TextsAreNamedForScreenReaders)
{
    EditorSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ASSERT_TRUE(session.edit(inverted));
    session.build();
    std::string roles = replyText(session.ask("roles"));
    const char* expected[] = {
        "textbox: Smooth program, vertex shader (smoothVertexSource)",
        "textbox: Smooth program, fragment shader (smoothFragmentSource)",
        "textbox: Flat program, vertex shader (flatVertexSource)",
        "textbox: Flat program, fragment shader (flatFragmentSource)",
        "button: Build",
        "button: Restore the program's texts",
        "StaticText: Built: 2 texts edited.",
    };
    for (const char* line : expected)
        EXPECT_TRUE(contains(roles, line)) << line << " in:\n" << roles;
}

// Keys typed into a text are the text's: W, X and C there neither switch
// the wireframe nor end the program, and Tab moves on to the next text
// rather than staying in this one; Escape leaves the text for Build, and
// reaches the program no more than the letters did.
TEST(BrowserShaderEditor, KeysTypedInATextStayThere)
{
    EditorSession session;
    ASSERT_TRUE(session.start()) << session.why;
    Capture start = captureWindow(session.run);
    ASSERT_TRUE(session.edit({{smoothFragment, "}", "}"}}));
    EXPECT_EQ(replyText(session.ask("shader-focused")), "1");
    pressKeys(session.run, "w x c");
    std::vector<std::string> texts = shownTexts(session);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[smoothFragment], ownTexts()[smoothFragment] + "wxc") << texts[smoothFragment];
    pressKeys(session.run, "Tab");
    EXPECT_EQ(replyText(session.ask("shader-focused")), "2");
    pressKeys(session.run, "Escape");
    EXPECT_EQ(replyText(session.ask("shader-focused")), "-1");
    EXPECT_EQ(replyText(session.ask("active")), "shaders-build");
    EXPECT_EQ(shownTexts(session)[flatVertex], ownTexts()[flatVertex]) << "Escape was typed";
    EXPECT_FALSE(waitForExit(session.run, 0.5)) << "a key typed into the text ended the program";
    EXPECT_EQ(differingPixels(captureWindow(session.run), start), 0)
        << "a key typed into the text reached the program";
}

// A build's messages stay in the console, at its top, however many lines
// the program prints after them (an OpenGL error a frame): the first lines
// of every build are kept, as the start's are, not only the last ones.
TEST(BrowserShaderEditor, EachBuildsMessagesStayInTheConsole)
{
    EditorSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ASSERT_TRUE(session.edit(typo));
    std::string scroll;
    for (int build = 0; build < 2; ++build) {
        session.build();
        // Until more lines than the console's last hundred came after it.
        double leftOutBefore = jsonNumber(askPage(session.run, "scrolled #console"), "leftOut");
        for (int tries = 0; tries < 30; ++tries) {
            askPage(session.run, "draws 0.5");
            scroll = askPage(session.run, "scrolled #console");
            if (jsonNumber(scroll, "leftOut") - leftOutBefore > 120)
                break;
        }
    }
    EXPECT_GT(jsonNumber(scroll, "leftOut"), 240) << scroll;
    double last = jsonNumber(scroll, "lastCompileErrorAt");
    EXPECT_GT(last, jsonNumber(scroll, "compileErrorAt")) << "the second build's messages went:\n"
                                                          << scroll;
    EXPECT_EQ(jsonNumber(scroll, "firstShown"), last) << "not at the console's top: " << scroll;
}

// Where one of the guide's edits runs, the editors hold that build's texts,
// not the program's, and say so; Restore gives back the edit's.
TEST(BrowserShaderEditor, AnEditsRunShowsItsOwnTexts)
{
    EditorSession session;
    ASSERT_TRUE(session.start("", "guide.html?edit=swapped-channels")) << session.why;
    std::string status = replyText(session.ask("shader-status"));
    EXPECT_TRUE(contains(status, "the texts of the edit swapped-channels, as its build runs them"))
        << status;
    std::vector<std::string> texts = shownTexts(session);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_TRUE(contains(texts[smoothFragment], "theColor.bgr")) << texts[smoothFragment];
    EXPECT_EQ(texts[flatFragment], ownTexts()[flatFragment]);
    status = replyText(session.ask("shader-restore"));
    EXPECT_TRUE(contains(status, "Restored: the edit swapped-channels's own texts")) << status;
    EXPECT_EQ(shownTexts(session), texts);
    EXPECT_EQ(session.hash(), "");
}

// A link made when the editor was on the program's page goes on to the
// guide's, its edit built there.
TEST(BrowserShaderEditor, AnOldLinkToTheProgramsPageGoesOnToTheGuide)
{
    std::string hash = "#shaders=" + percentEncoded("{\"smoothFragmentSource\": \"" +
                                                    std::string("//") + "\"}");
    EditorSession session;
    ASSERT_TRUE(session.start(hash, "index.html")) << session.why;
    std::string address = replyText(session.ask("address"));
    EXPECT_NE(address.find("/guide.html#shaders="), std::string::npos) << address;
    std::string status = replyText(session.ask("shader-status"));
    EXPECT_TRUE(contains(status, "Opened from a link with edited shaders: one text edited"))
        << status;
}

// axe-core finds nothing against WCAG 2.1 A or AA in the guide's page with
// the editor loaded and an edit built, in a wide window and a phone-sized
// one.
TEST(BrowserShaderEditor, GuideWithTheEditorPassesAxe)
{
    EditorSession session;
    ASSERT_TRUE(session.start()) << session.why;
    ASSERT_TRUE(session.edit(typo));
    session.build();
    for (const char* viewport : {"viewport 1280 800", "viewport 390 844"}) {
        askPage(session.run, viewport);
        replyText(session.ask("shader-status"));
        EXPECT_EQ(askPage(session.run, "axe"), "ok \"\"") << viewport;
    }
}

// On a 390-pixel phone the editor fits the screen's width: nothing wider
// than it, no text that scrolls sideways (long lines wrap, each beside its
// number), text of 12 CSS pixels or more, and controls a finger can hit.
TEST(BrowserShaderEditor, FitsAPhone)
{
    EditorSession session;
    ASSERT_TRUE(session.start()) << session.why;
    std::string device = askPage(session.run, "device 390 844 2");
    ASSERT_EQ(device.compare(0, 2, "ok"), 0) << device;
    std::string layout = session.ask("shader-layout");
    ASSERT_EQ(layout.compare(0, 3, "ok "), 0) << layout;
    EXPECT_EQ(jsonNumber(layout, "pageWidth"), 390) << layout;
    EXPECT_NE(layout.find("\"overflowing\":[]"), std::string::npos) << layout;
    EXPECT_NE(layout.find("\"scrolling\":[]"), std::string::npos) << layout;
    EXPECT_GE(jsonNumber(layout, "smallestText"), 12) << layout;
    EXPECT_GE(jsonNumber(layout, "lowestControl"), 44) << layout;
    // Measured though the program is scrolled out of sight: its frames
    // stop, the editor's do not.
    EXPECT_EQ(jsonNumber(layout, "numbersAstray"), 0) << layout;
    // A text can still be edited and built there.
    ASSERT_TRUE(session.edit(inverted));
    EXPECT_TRUE(contains(replyText(session.ask("shader-build")), "2 texts edited"));
}

} // namespace
