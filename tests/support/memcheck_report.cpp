// memcheck's XML report, read to tell the program's own errors from the libraries'.
#include "memcheck_report.h"

#include <climits>
#include <cstdlib>

namespace {

// The text between <tag> and </tag> at or after `from`, within [from, end).
std::string element(const std::string& xml, const std::string& tag, size_t from, size_t end,
                    size_t* after = nullptr)
{
    // Matches bare tags without attributes. A missing element and an empty one both give "", and
    // `after` is set only when the element is found.
    std::string open = "<" + tag + ">";
    std::string close = "</" + tag + ">";
    size_t start = xml.find(open, from);
    if (start == std::string::npos || start >= end)
        return "";
    start += open.size();
    size_t stop = xml.find(close, start);
    if (stop == std::string::npos || stop > end)
        return "";
    if (after)
        *after = stop + close.size();
    return xml.substr(start, stop - start);
}

std::string unescape(std::string text)
{
    // "&amp;" comes last so that text is decoded just once: "&amp;lt;" becomes "&lt;", not "<".
    const char* entities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& entity : entities) {
        for (size_t at = text.find(entity[0]); at != std::string::npos;
             at = text.find(entity[0], at + 1))
            text.replace(at, std::string(entity[0]).size(), entity[1]);
    }
    return text;
}

bool passesBlameOn(const std::string& object)
{
    // These are substrings of the object's path, so "/libc.so" also matches "/usr/lib/libc.so.6".
    // A frame with no object matches none of them and so decides the error.
    for (const char* runtime :
         {"vgpreload_", "/libc.so", "/libstdc++.so", "/libm.so", "/libgcc_s.so"})
        if (object.find(runtime) != std::string::npos)
            return true;
    return false;
}

std::string canonical(const std::string& path)
{
    // Resolves links and relative parts so that two spellings of one path compare equal; a path
    // that cannot be resolved is kept as it is.
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

} // namespace

std::vector<MemcheckError> readMemcheckErrors(const std::string& xml,
                                              const std::string& programPath,
                                              const std::string& sourceDir)
{
    const std::string program = canonical(programPath);
    // The closing slash keeps a source folder "/src/app" from claiming "/src/app2".
    const std::string sources = canonical(sourceDir) + "/";
    std::vector<MemcheckError> errors;
    // An error with no closing tag, as in a report cut short, ends the reading; those before it
    // are still returned.
    for (size_t at = xml.find("<error>"); at != std::string::npos; at = xml.find("<error>", at)) {
        size_t end = xml.find("</error>", at);
        if (end == std::string::npos)
            break;
        MemcheckError error;
        error.kind = element(xml, "kind", at, end);
        // Leak errors have no plain "what" element; their description is the "text" inside
        // "xwhat", hence the second lookup.
        error.what = unescape(element(xml, "what", at, end));
        if (error.what.empty())
            error.what = unescape(element(xml, "text", at, end));
        // This stands when there is no stack or every frame is skipped; `decidedBy` and `object`
        // then stay empty.
        error.programsOwn = true;
        size_t stackEnd = 0;
        std::string stack = element(xml, "stack", at, end, &stackEnd);
        size_t frameAt = 0;
        for (;;) {
            size_t next = 0;
            // Frames are listed innermost first. Searching within one frame's text keeps a missing
            // field from being filled from the next frame.
            std::string frame = element(stack, "frame", frameAt, stack.size(), &next);
            if (frame.empty())
                break;
            frameAt = next;
            std::string object = element(frame, "obj", 0, frame.size());
            if (passesBlameOn(object))
                continue;
            std::string dir = element(frame, "dir", 0, frame.size());
            error.object = object;
            error.decidedBy = unescape(element(frame, "fn", 0, frame.size()));
            if (!dir.empty())
                error.decidedBy += " (" + dir + "/" + element(frame, "file", 0, frame.size()) +
                                   ":" + element(frame, "line", 0, frame.size()) + ")";
            // With sources "/src/app/", a frame in "/src/app/render" or in "/src/app" itself
            // counts, whatever object holds it. A frame without debug information has no folder,
            // so its object has to match the executable.
            error.programsOwn = canonical(object) == program || (dir + "/").rfind(sources, 0) == 0;
            break;
        }
        errors.push_back(error);
        at = end;
    }
    return errors;
}
