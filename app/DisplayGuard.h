// Ending the program when its connection to the display is lost.
//
// On X11, Xlib itself ends the program then ("X connection to ... broken" or
// "XIO: fatal IO error ..." on standard error, status 1). On Wayland GLFW
// turns a lost connection into a close request, and some compositors (kwin
// 5.27 stopped with SIGTERM) leave GLFW spinning inside its event wait for
// ever. The guard makes both end as X11 does: a line on standard error and
// `lostDisplayStatus`.
#pragma once

const int lostDisplayStatus = 1;

// Where GLFW runs on Wayland, starts a thread that looks at the connection
// ten times a second (its error state, and whether the compositor has hung
// up); once it has been lost for one look more without the main loop
// ending, the thread reports the loss and ends the process with
// `lostDisplayStatus`. Elsewhere it does nothing. Call it once, after
// glfwInit.
void guardDisplayConnection();

// Stops that thread. True, with one line on standard error, when the
// connection to the display has been lost. Call it before glfwTerminate.
bool reportLostDisplay();
