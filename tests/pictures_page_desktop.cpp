// The desktop build of the pictures tool runs the program itself: no page.
#include "pictures_page.h"

bool showStillInPage(ProgramRun&, const std::string&, std::string& why)
{
    why = "the desktop program has no page: the browser build of this tool shows the guide";
    return false;
}
