// What the pictures tool asks of the page where the program runs in one:
// the browser build of the tool has a page to ask (pictures_page_browser.cpp),
// the desktop build none (pictures_page_desktop.cpp).
#pragma once

#include "program_driver.h"

#include <string>

// Puts the guide's live program, already running that still's build, in the
// state of the still named `still` ("back.png") by the control beside its
// picture, as a reader clicks it, and makes the window large enough to show
// the canvas one to one. False, with the reason in `why`, where that cannot
// be done.
bool showStillInPage(ProgramRun& run, const std::string& still, std::string& why);
