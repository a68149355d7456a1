#pragma once

#include <QList>
#include <QString>

// The windows of an X11 session, as far as knowing an application by them and asking it to close
// goes.
namespace X11Windows {

// A visible client window that names its process (_NET_WM_PID).
struct Window {
    quint32 id = 0;
    int pid = 0;
    QString instance;      // WM_CLASS, first part
    QString className;     // WM_CLASS, second part
    bool closable = false; // takes WM_DELETE_WINDOW, so closing it lets the application ask to save
    bool desktopSurface = false; // the desktop's background, a panel or a dock
    // A dialog (_NET_WM_WINDOW_TYPE_DIALOG), a modal window, or a window transient for another
    // that says it is nothing else (no type, or a normal one), as EWMH takes such windows.
    bool question = false;
    bool operator==(const Window&) const = default;
};

// The session's visible client windows: top-level ones and, where a window manager reparents,
// the clients one level below. Empty when there is no X display.
QList<Window> list();
// Asks the closable ones of these windows to close, as their close buttons would: through the
// window manager (_NET_CLOSE_WINDOW) when one runs that offers it, else by WM_DELETE_WINDOW to
// the window itself. A window that does not take WM_DELETE_WINDOW is never closed, since a window
// manager would then kill its client. Returns how many were asked.
int close(const QList<Window>& windows);
// Whether a window manager that closes windows on request (_NET_CLOSE_WINDOW) runs.
bool windowManagerCloses();

// The closable windows of one process.
QList<Window> windowsOf(int pid);
// Asks every closable window of the process to close; false when there is none.
bool closeWindowsOf(int pid);
// Whether closeWindowsOf would reach a window of the process.
bool hasWindowsOf(int pid);

} // namespace X11Windows
