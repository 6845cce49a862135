// The pictures tool's page, through the browser driver.
#include "pictures_page.h"

#include "browser_driver.h"

// Clicks the still's link, then sends "fit"; the first refusal ends the loop, so a failed fit
// leaves the click done.
bool showStillInPage(ProgramRun& run, const std::string& still, std::string& why)
{
    for (const std::string& command : {"click a.show[data-picture=\"" + still + "\"]",
                                      std::string("fit")}) {
        std::string reply = askPage(run, command);
        // Searching back from position 0 tests only the prefix; an empty reply fails too.
        if (reply.rfind("ok", 0) != 0) {
            why = command + ": " + (reply.empty() ? "the page has gone" : reply);
            return false;
        }
    }
    return true;
}
