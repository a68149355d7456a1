#pragma once

// The windows of an X11 session, as far as asking an application to close goes.
namespace X11Windows {

// Asks every visible window of the process to close (ICCCM WM_DELETE_WINDOW), as its close
// button would, so the application can ask to save first. False when there is no X display or
// the process has no such window.
bool closeWindowsOf(int pid);
// Whether closeWindowsOf would reach a window of the process.
bool hasWindowsOf(int pid);

} // namespace X11Windows
