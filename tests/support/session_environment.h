// What a desktop session gives every program it starts, given to the real
// program under test as well.
#pragma once

// Where XDG_RUNTIME_DIR is not set (CI, containers, chroots, ssh sessions
// without a login manager), sets it for this process and its children to a
// new empty directory of its own, mode 0700, removed with all it holds when
// the process that made it exits (a forked child shares it). libwayland then
// finds no compositor there and, unlike with the variable missing, says
// nothing on standard error. A runtime directory that is set stays as it is.
// Safe to call more than once.
void provideRuntimeDir();
