// The README and the pages of docs/ against the tree: every link to a file
// of the tree leads to one (and to a heading there, when it names one), every
// path of the tree they name exists, and every function they place in a file
// is in it. A rename or a moved section then fails here, not in a reader.
// The guide also keeps its promises: a reference link at each OpenGL call's
// first mention, every call of the program's code taught, and no reference
// to a section it does not have.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static const fs::path sourceDir = TWINFACETS_SOURCE_DIR;

static std::string readFile(const fs::path& path)
{
    std::ifstream stream(path);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Fenced blocks show program output and commands, not links or references.
static std::string withoutFencedBlocks(const std::string& markdown)
{
    static const std::regex fence("```[^\\n]*\\n[\\s\\S]*?\\n```");
    return std::regex_replace(markdown, fence, "");
}

// A heading's anchor as GitHub makes it: lower case, punctuation dropped,
// spaces turned into hyphens.
static std::string anchorOf(const std::string& heading)
{
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(c));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

static std::set<std::string> anchorsIn(const fs::path& page)
{
    std::set<std::string> anchors;
    static const std::regex heading("^#+ +(.*?) *$");
    std::istringstream lines(withoutFencedBlocks(readFile(page)));
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, heading))
            anchors.insert(anchorOf(match[1]));
    return anchors;
}

static bool containsWord(const std::string& text, const std::string& word)
{
    return std::regex_search(text, std::regex("\\b" + word + "\\b"));
}

static std::vector<std::string> docPages()
{
    std::vector<std::string> pages = {"README.md"};
    for (const auto& entry : fs::directory_iterator(sourceDir / "docs"))
        if (entry.path().extension() == ".md")
            pages.push_back("docs/" + entry.path().filename().string());
    return pages;
}

struct Link {
    std::string target; // empty for the page itself
    std::string anchor; // without '#'
};

// Links into the tree; links to the web are left to the reader.
static std::vector<Link> treeLinksIn(const std::string& body)
{
    static const std::regex link("\\]\\(([^)#\\s]*)(?:#([^)\\s]*))?\\)");
    std::vector<Link> links;
    for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it)
        if (std::string((*it)[1]).find("://") == std::string::npos)
            links.push_back({(*it)[1], (*it)[2]});
    return links;
}

// `app/main.cpp`, `tests/support/`: the tree's own folders only; build
// outputs such as `build/twinfacets` are made, not shipped.
static std::vector<std::string> treePathsIn(const std::string& body)
{
    static const std::regex path(
        "`((?:app|math|render|input|web|tests|bench|scripts|docs|cmake|\\.ci)"
        "/[\\w./-]*)`");
    std::vector<std::string> paths;
    for (std::sregex_iterator it(body.begin(), body.end(), path), end; it != end; ++it)
        paths.push_back((*it)[1]);
    return paths;
}

struct Placement {
    std::string function;
    std::string file;
};

// "`drawScene` and `drawSolid` in `render/FrameRendering.cpp`",
// "`initGlew` (`app/ContextSetup.cpp`)", across line ends.
static std::vector<Placement> placementsIn(std::string body)
{
    static const std::regex placed(
        "((?:`\\w+`(?:,|,? and) )*`\\w+`)(?: again)? (?:in |\\()`([\\w/]+\\.(?:cpp|h))`");
    static const std::regex name("`(\\w+)`");
    for (char& c : body)
        if (c == '\n')
            c = ' ';
    std::vector<Placement> placements;
    for (std::sregex_iterator it(body.begin(), body.end(), placed), end; it != end; ++it) {
        const std::string names = (*it)[1];
        for (std::sregex_iterator n(names.begin(), names.end(), name); n != end; ++n)
            placements.push_back({(*n)[1], (*it)[2]});
    }
    return placements;
}

// The OpenGL functions a piece of code calls: `glName(`, less the code's own
// functions of that shape, such as `static int glErrorRow(GLenum code)`.
static std::set<std::string> openGlCallsIn(const std::string& code)
{
    static const std::regex call("\\b(gl[A-Z]\\w*)\\s*\\(");
    static const std::regex defined("\\b(?:int|void|bool|GLuint|GLenum)\\s+(gl[A-Z]\\w*)\\s*\\(");
    std::set<std::string> own;
    for (std::sregex_iterator it(code.begin(), code.end(), defined), end; it != end; ++it)
        own.insert((*it)[1]);
    std::set<std::string> calls;
    for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it)
        if (!own.count((*it)[1]))
            calls.insert((*it)[1]);
    return calls;
}

// Each OpenGL name of a page (`glDrawArrays`, not glfw* or GL_*) with whether
// its first mention is a link to its reference page: [`glName`](...).
static std::vector<std::pair<std::string, bool>> firstMentionsIn(const std::string& body)
{
    static const std::regex mention("\\bgl[A-Z]\\w*\\b");
    static const std::string linkEnd = "`](https://registry.khronos.org/OpenGL-Refpages/";
    std::set<std::string> seen;
    std::vector<std::pair<std::string, bool>> mentions;
    for (std::sregex_iterator it(body.begin(), body.end(), mention), end; it != end; ++it) {
        const std::string name = it->str();
        const size_t at = static_cast<size_t>(it->position());
        // A link's own address (".../glClearBuffer.xhtml") names no call.
        if ((at > 0 && body[at - 1] == '/') || !seen.insert(name).second)
            continue;
        bool linked = at >= 2 && body.compare(at - 2, 2, "[`") == 0 &&
                      body.compare(at + name.size(), linkEnd.size(), linkEnd) == 0;
        mentions.emplace_back(name, linked);
    }
    return mentions;
}

// "section 4", "sections 3 and 4", "Sections 2 to 6": the numbers named; a
// standard's "section 2.8.3" is not one of the page's.
static std::vector<int> sectionReferencesIn(const std::string& body)
{
    static const std::regex reference(
        "\\b[Ss]ections? (\\d+)(?!\\d|\\.\\d)(?: (?:and|to) (\\d+))?");
    std::vector<int> numbers;
    for (std::sregex_iterator it(body.begin(), body.end(), reference), end; it != end; ++it)
        for (int group = 1; group <= 2; ++group)
            if ((*it)[group].matched)
                numbers.push_back(std::stoi((*it)[group]));
    return numbers;
}

// "`GL_LEQUAL` (section 6)", "`name`\n(sections 3 and 4 show": a name in
// backticks just before a section reference (its first word: GL_CULL_FACE
// of "`(GL_CULL_FACE)`"), and the sections it sends the reader to for it (a
// range's every one).
struct NamedReference {
    std::string name;
    std::vector<int> sections;
    bool operator==(const NamedReference& other) const
    {
        return name == other.name && sections == other.sections;
    }
};

static std::vector<NamedReference> namedSectionReferencesIn(const std::string& body)
{
    static const std::regex reference(
        "`[^`\\n\\w]*(\\w+)[^`\\n]*`\\s+\\([Ss]ections? (\\d+)(?!\\d|\\.\\d)(?: (and|to) (\\d+))?");
    std::vector<NamedReference> found;
    for (std::sregex_iterator it(body.begin(), body.end(), reference), end; it != end; ++it) {
        const std::smatch& match = *it;
        NamedReference named{match[1], {std::stoi(match[2])}};
        if (match[4].matched) {
            const int last = std::stoi(match[4]);
            if (match[3] == "and")
                named.sections.push_back(last);
            else
                for (int number = named.sections[0] + 1; number <= last; ++number)
                    named.sections.push_back(number);
        }
        found.push_back(named);
    }
    return found;
}

// The guide's numbered sections, each from its heading to the next heading
// of its level.
struct GuideSection {
    int number;
    std::string title;
    std::string text;
};

static std::vector<GuideSection> guideSections(const std::string& guide)
{
    static const std::regex heading("\\n## (\\d+)\\. ([^\\n]*)");
    std::vector<GuideSection> sections;
    for (std::sregex_iterator it(guide.begin(), guide.end(), heading), end; it != end; ++it) {
        const size_t from = static_cast<size_t>(it->position()) + 1;
        const size_t next = guide.find("\n## ", from);
        sections.push_back({std::stoi((*it)[1]), (*it)[2],
                            guide.substr(from, next == std::string::npos ? next : next - from)});
    }
    return sections;
}

// The text of the guide's section NUMBER; empty if it has none.
static std::string guideSectionText(const std::string& guide, int number)
{
    for (const GuideSection& section : guideSections(guide))
        if (section.number == number)
            return section.text;
    return "";
}

class DocPage : public testing::TestWithParam<std::string> {
  protected:
    fs::path page() const
    {
        return sourceDir / GetParam();
    }
    std::string text() const
    {
        return withoutFencedBlocks(readFile(page()));
    }
};

TEST_P(DocPage, LinksIntoTheTreeResolve)
{
    for (const Link& link : treeLinksIn(text())) {
        fs::path resolved = link.target.empty() ? page() : page().parent_path() / link.target;
        ASSERT_TRUE(fs::exists(resolved)) << GetParam() << " links to " << link.target;
        if (!link.anchor.empty()) {
            EXPECT_EQ(anchorsIn(resolved).count(link.anchor), 1u)
                << GetParam() << " links to " << link.target << "#" << link.anchor << ", a heading "
                << resolved.filename() << " does not have";
        }
    }
}

TEST_P(DocPage, NamedPathsExist)
{
    for (const std::string& path : treePathsIn(text()))
        EXPECT_TRUE(fs::exists(sourceDir / path)) << GetParam() << " names " << path;
}

TEST_P(DocPage, FunctionsAreWhereThePageSays)
{
    for (const Placement& placement : placementsIn(text())) {
        const std::string code = readFile(sourceDir / placement.file);
        ASSERT_FALSE(code.empty()) << GetParam() << " names " << placement.file;
        EXPECT_TRUE(containsWord(code, placement.function))
            << GetParam() << " places " << placement.function << " in " << placement.file;
    }
}

// The guide promises that every OpenGL call it names links to its reference
// page where it first appears, and it teaches every call the program makes.
TEST(GuideText, EachOpenGlCallIsLinkedWhereItFirstAppears)
{
    for (const auto& [name, linked] :
         firstMentionsIn(withoutFencedBlocks(readFile(sourceDir / "docs/guide.md"))))
        EXPECT_TRUE(linked) << "docs/guide.md first names " << name
                            << " without its reference link";
}

// The desktop program a learner reads; the browser port's stand-ins for
// desktop calls (web/gl/) are WebGL's workarounds, not the lesson.
TEST(GuideText, TeachesEveryOpenGlCallOfTheProgram)
{
    const std::string guide = withoutFencedBlocks(readFile(sourceDir / "docs/guide.md"));
    for (const char* folder : {"app", "render", "input", "math"}) {
        for (const auto& entry : fs::directory_iterator(sourceDir / folder)) {
            if (entry.path().extension() != ".cpp")
                continue;
            for (const std::string& call : openGlCallsIn(readFile(entry.path())))
                EXPECT_TRUE(containsWord(guide, call)) << entry.path().filename() << " calls "
                                                       << call << ", which the guide never names";
        }
    }
}

TEST(GuideText, SectionReferencesNameItsSections)
{
    const std::string guide = withoutFencedBlocks(readFile(sourceDir / "docs/guide.md"));
    for (int number : sectionReferencesIn(guide))
        EXPECT_TRUE(
            std::regex_search(guide, std::regex("\\n## " + std::to_string(number) + "\\. ")))
            << "docs/guide.md refers to section " << number << ", which it does not have";
}

INSTANTIATE_TEST_SUITE_P(Docs, DocPage, testing::ValuesIn(docPages()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             name[0] = static_cast<char>(std::toupper(name[0]));
                             return name;
                         });

// What the page checks read out of a page, on small pieces of text.
// A reader sent to a section for a name finds it there.
TEST(GuideText, NamesSentToASectionAreInIt)
{
    const std::string guide = withoutFencedBlocks(readFile(sourceDir / "docs/guide.md"));
    for (const NamedReference& reference : namedSectionReferencesIn(guide)) {
        bool found = false;
        for (int number : reference.sections)
            found =
                found || guideSectionText(guide, number).find(reference.name) != std::string::npos;
        EXPECT_TRUE(found) << "docs/guide.md sends the reader to section " << reference.sections[0]
                           << (reference.sections.size() > 1 ? " and on" : "") << " for `"
                           << reference.name << "`, which is not there";
    }
}

TEST(DocReading, NamedSectionReferencesTakeTheNameJustBefore)
{
    const std::vector<NamedReference> expected = {{"GL_LEQUAL", {6}},
                                                  {"gl_Position", {11}},
                                                  {"initGlew", {3, 4}},
                                                  {"glOrtho", {2, 3, 4}},
                                                  {"GL_CULL_FACE", {9}}};
    EXPECT_EQ(namedSectionReferencesIn("`GL_LEQUAL` (section 6), | `gl_Position` (section 11) |, "
                                       "`initGlew`\n(sections 3 and 4 show), `glOrtho` (sections 2 "
                                       "to 4); `glFlush` it (section 5); `x` (section 2.8.3); "
                                       "[`glEnable`](url)`(GL_CULL_FACE)`\n(section 9)"),
              expected);
    const std::string guide = "## 1. One\n`a`\n## 2. Two\n### Part\n`b`\n## 3. Three\n";
    EXPECT_EQ(guideSectionText(guide, 2), "## 2. Two\n### Part\n`b`");
    EXPECT_EQ(guideSectionText(guide, 4), "");
}

TEST(DocReading, AnchorsFollowGitHubsRule)
{
    EXPECT_EQ(anchorOf("7. When something is wrong"), "7-when-something-is-wrong");
    EXPECT_EQ(anchorOf("GLFW 3.3 and 3.4"), "glfw-33-and-34");
    EXPECT_EQ(anchorOf("`error: XDG_RUNTIME_DIR is invalid.`"), "error-xdg_runtime_dir-is-invalid");
}

TEST(DocReading, FencedBlocksAreLeftOut)
{
    EXPECT_EQ(withoutFencedBlocks("a\n```sh\n[x](nowhere.md)\n```\nb"), "a\n\nb");
}

TEST(DocReading, LinksKeepTheirAnchorsAndSkipTheWeb)
{
    auto links = treeLinksIn("[a](docs/guide.md#3-smooth-and-flat), [b](#keys), "
                             "[c](https://registry.khronos.org/x.xhtml), [d](LICENSE)");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].target, "docs/guide.md");
    EXPECT_EQ(links[0].anchor, "3-smooth-and-flat");
    EXPECT_EQ(links[1].target, "");
    EXPECT_EQ(links[1].anchor, "keys");
    EXPECT_EQ(links[2].target, "LICENSE");
}

TEST(DocReading, PathsOfTheTreeOnly)
{
    auto paths =
        treePathsIn("`app/main.cpp`, `build/twinfacets`, `tests/support/`, `web/gl/`, `.ci/run`");
    EXPECT_EQ(paths,
              (std::vector<std::string>{"app/main.cpp", "tests/support/", "web/gl/", ".ci/run"}));
}

TEST(DocReading, PlacementsCoverListsAndLineEnds)
{
    auto placements = placementsIn("Read next: `verifyShaderCompiled`, `verifyProgramLinked` and\n"
                                   "`printInfoLog` in `render/ShaderPrograms.cpp`; `initGlew`\n"
                                   "(`app/ContextSetup.cpp`); `GL_LEQUAL` in a table.");
    ASSERT_EQ(placements.size(), 4u);
    EXPECT_EQ(placements[0].function, "verifyShaderCompiled");
    EXPECT_EQ(placements[2].function, "printInfoLog");
    EXPECT_EQ(placements[2].file, "render/ShaderPrograms.cpp");
    EXPECT_EQ(placements[3].function, "initGlew");
    EXPECT_EQ(placements[3].file, "app/ContextSetup.cpp");
}

TEST(DocReading, OpenGlCallsLeaveTheCodesOwnFunctionsOut)
{
    auto calls = openGlCallsIn("static int glErrorRow(GLenum code) { return 0; }\n"
                               "glErrorNames[glErrorRow(glGetError())]; glfwInit(); GL_FLOAT;\n"
                               "glDrawArrays (GL_TRIANGLES, 0, 3);");
    EXPECT_EQ(calls, (std::set<std::string>{"glDrawArrays", "glGetError"}));
}

TEST(DocReading, FirstMentionsKnowTheirLinks)
{
    auto mentions = firstMentionsIn(
        "[`glClearBufferfv`](https://registry.khronos.org/OpenGL-Refpages/gl4/html/"
        "glClearBuffer.xhtml), "
        "[`glUseProgram`](https://registry.khronos.org/OpenGL-Refpages/gl4/html/"
        "glUseProgram.xhtml), "
        "then `glUseProgram` again; `glProvokingVertex(GL_FIRST_VERTEX_CONVENTION)`, "
        "[`glProvokingVertex`](https://registry.khronos.org/x); glfwInit, GL_LEQUAL, gl_Position, "
        "[`glOrtho`](https://example.org/glOrtho)");
    using Mention = std::pair<std::string, bool>;
    EXPECT_EQ(mentions, (std::vector<Mention>{{"glClearBufferfv", true},
                                              {"glUseProgram", true},
                                              {"glProvokingVertex", false},
                                              {"glOrtho", false}}));
}

TEST(DocReading, SectionReferencesCoverPairsAndRanges)
{
    EXPECT_EQ(sectionReferencesIn("section 4; sections 3 and 4, Sections 2 to 6; step 8; its "
                                  "section 12.5.1"),
              (std::vector<int>{4, 3, 4, 2, 6}));
}

// The numbered steps of the guide's first section, each as its text.
static std::vector<std::string> guideSteps()
{
    const std::string guide = readFile(sourceDir / "docs/guide.md");
    const size_t start = guide.find("\n## 1. ");
    const size_t end = guide.find("\n## ", start + 1);
    std::istringstream lines(guide.substr(start, end - start));
    static const std::regex numbered("^([0-9]+)\\. (.*)$");
    std::vector<std::string> steps;
    std::string line;
    std::smatch match;
    bool inList = false;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, numbered) && std::stoul(match[1]) == steps.size() + 1) {
            steps.push_back(match[2]);
            inList = true;
        } else if (inList && line.rfind("   ", 0) == 0) {
            steps.back() += " " + line;
        } else if (inList && !line.empty()) {
            break;
        }
    }
    return steps;
}

// main's body, cut at its "// N. " signposts: part N - 1 is step N.
static std::vector<std::string> mainSteps()
{
    const std::string code = readFile(sourceDir / "app/main.cpp");
    const std::string body = code.substr(code.find("\nint main()"));
    std::vector<size_t> starts;
    for (size_t at;
         (at = body.find("// " + std::to_string(starts.size() + 1) + ". ")) != std::string::npos;)
        starts.push_back(at);
    std::vector<std::string> parts;
    for (size_t k = 0; k < starts.size(); ++k)
        parts.push_back(body.substr(starts[k], k + 1 < starts.size() ? starts[k + 1] - starts[k]
                                                                     : std::string::npos));
    return parts;
}

// main's signposts follow the guide's steps: as many, in order, and each
// call that a step names and main makes is made within that step.
TEST(GuideSteps, MainCarriesThemInOrder)
{
    const std::vector<std::string> steps = guideSteps();
    const std::vector<std::string> parts = mainSteps();
    ASSERT_GE(steps.size(), 5u) << "the guide's first section has no numbered steps";
    ASSERT_EQ(parts.size(), steps.size()) << "main's signposts against the guide's steps";
    std::string wholeBody;
    for (const std::string& part : parts)
        wholeBody += part;
    static const std::regex named("`([A-Za-z_]\\w*)");
    int checked = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        for (std::sregex_iterator it(steps[k].begin(), steps[k].end(), named), end; it != end;
             ++it) {
            const std::string name = (*it)[1];
            if (!containsWord(wholeBody, name))
                continue; // made elsewhere, as drawScene in the loop
            ++checked;
            EXPECT_TRUE(containsWord(parts[k], name))
                << "the guide's step " << k + 1 << " names " << name << ", which main's step "
                << k + 1 << " does not call";
        }
    }
    EXPECT_GE(checked, static_cast<int>(steps.size()));
}

// Every numbered section teaches by showing (a "Try this"), then sums up
// and asks: a review, then at least one exercise whose answer is a
// collapsed block a learner opens only when asked.
TEST(GuideCourse, EverySectionTriesReviewsAndAsks)
{
    const std::vector<GuideSection> sections = guideSections(readFile(sourceDir / "docs/guide.md"));
    ASSERT_GE(sections.size(), 10u);
    static const std::regex exercise("\\n### Exercise [^\\n]*\\n[\\s\\S]*?"
                                     "<details><summary>Hint</summary>[\\s\\S]*?</details>[\\s\\S]*?"
                                     "<details><summary>Answer</summary>\\n[\\s\\S]*?\\S[\\s\\S]*?"
                                     "</details>");
    for (const GuideSection& section : sections) {
        const size_t tryThis = section.text.find("\n### Try this");
        const size_t review = section.text.find("\n### What you now know\n");
        const size_t firstExercise = section.text.find("\n### Exercise ");
        EXPECT_NE(tryThis, std::string::npos) << "section " << section.number << " has no Try this";
        EXPECT_NE(review, std::string::npos) << "section " << section.number << " has no review";
        EXPECT_TRUE(std::regex_search(section.text, exercise))
            << "section " << section.number << " has no exercise with a hint and a hidden answer";
        EXPECT_TRUE(review < firstExercise && firstExercise != std::string::npos)
            << "section " << section.number << ": the review comes before the exercises";
    }
}

// The edits' table, docs/try/edits.txt: each row's name.
static std::vector<std::string> editNames()
{
    std::istringstream rows(readFile(sourceDir / "docs/try/edits.txt"));
    std::vector<std::string> names;
    std::string row;
    while (std::getline(rows, row))
        if (!row.empty() && std::islower(static_cast<unsigned char>(row[0])))
            names.push_back(row.substr(0, row.find(' ')));
    return names;
}

// Each edit and exercise answer is tried where the guide teaches it: its
// command and its picture in one section, and in the table's order, which
// is the guide's.
TEST(GuideCourse, EveryEditIsTriedAndPicturedInOrder)
{
    const std::string guide = readFile(sourceDir / "docs/guide.md");
    const std::vector<GuideSection> sections = guideSections(guide);
    const std::vector<std::string> names = editNames();
    ASSERT_FALSE(names.empty());
    size_t previous = 0;
    for (const std::string& name : names) {
        const std::string command = "scripts/try " + name + "\n";
        const size_t at = guide.find(command);
        ASSERT_NE(at, std::string::npos) << "the guide never shows scripts/try " << name;
        EXPECT_GE(at, previous) << name << " comes before the edit above it in docs/try/edits.txt";
        previous = at;
        int found = 0;
        for (const GuideSection& section : sections)
            if (section.text.find(command) != std::string::npos) {
                ++found;
                EXPECT_NE(section.text.find("](try/" + name + ".png)"), std::string::npos)
                    << "section " << section.number << " tries " << name
                    << " without its picture";
            }
        EXPECT_EQ(found, 1) << name << " is tried in " << found << " numbered sections";
    }
}

// Every diagram of docs/diagrams/ is shown in the guide.
TEST(GuideCourse, EveryDiagramIsShown)
{
    const std::string guide = readFile(sourceDir / "docs/guide.md");
    int diagrams = 0;
    for (const auto& entry : fs::directory_iterator(sourceDir / "docs/diagrams"))
        if (entry.path().extension() == ".svg") {
            ++diagrams;
            EXPECT_NE(guide.find("](diagrams/" + entry.path().filename().string() + ")"),
                      std::string::npos)
                << "the guide never shows " << entry.path().filename();
        }
    EXPECT_GT(diagrams, 0);
}

// Lower case, every run of white space one space: a term across a line end
// is still found.
static std::string folded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else {
            out += static_cast<char>(std::tolower(c));
        }
    }
    return out;
}

// The glossary's terms: each is in the section it names as teaching it.
TEST(GuideCourse, GlossaryTermsAreInTheirSections)
{
    const std::string guide = readFile(sourceDir / "docs/guide.md");
    const std::vector<GuideSection> sections = guideSections(guide);
    const size_t start = guide.find("\n## Glossary\n");
    ASSERT_NE(start, std::string::npos) << "the guide has no glossary";
    std::istringstream rows(guide.substr(start, guide.find("\n## ", start + 1) - start));
    static const std::regex row("^\\| ([^|]+?) \\| [^|]+ \\| section (\\d+) \\|$");
    std::string line;
    std::smatch match;
    int terms = 0;
    while (std::getline(rows, line)) {
        if (!std::regex_match(line, match, row))
            continue;
        ++terms;
        std::string term = match[1];
        term = term.substr(0, term.find(" ("));
        const int number = std::stoi(match[2]);
        bool taught = false;
        for (const GuideSection& section : sections) {
            if (section.number != number)
                continue;
            taught = folded(section.text).find(folded(term)) != std::string::npos;
        }
        EXPECT_TRUE(taught) << "the glossary says section " << number << " teaches \"" << term
                            << "\", which it never names";
    }
    EXPECT_GT(terms, 0) << "no glossary rows read";
}
