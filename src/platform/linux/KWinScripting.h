#pragma once

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

// KWin's scripting over the session bus (org.kde.KWin /Scripting): a small script, written to a
// file of the user's runtime folder, is loaded, run and unloaded again. It lists KWin's windows
// and can ask some of them to close as their close buttons would (closeWindow, so the
// application may ask to save); it hands its answer back by calling Tarnwick on the bus. KWin
// asks for no authorisation to load a script.
namespace KWinScripting {

// A window as KWin tells it.
struct Window {
    QString id; // KWin's internal id, a UUID in braces
    int pid = 0;
    QString resourceClass;
    QString resourceName;
    bool closeable = false;
    bool desktopSurface = false; // the desktop's background or a panel
    bool question = false;       // a dialog, a modal window or one transient for another
    bool operator==(const Window&) const = default;
};

// Where the script hands its answer: Tarnwick's own unique name on the bus, an object path of
// its own and the token that names this one run.
struct ReplyTo {
    QString service;
    QString path;
    QString token;
};

// What one run is to do: with close, ask to close the closeable windows of these processes (of
// these windows only, where windows are named), never a question; without it, only list them.
// No processes and no windows name every window.
struct Request {
    QList<int> pids;
    QStringList windows;
    bool close = false;
};

// The script for a request, or empty when a part of it is not what it must be (a pid that is no
// process, a window id that is no UUID, a reply address that is not one Tarnwick made). Every
// value goes in as JSON, never as script text.
QString scriptText(const Request& request, const ReplyTo& replyTo);

struct Answer {
    int closed = 0;
    QList<Window> windows;
};
// The answer a script handed back; nothing for one that is not its JSON.
std::optional<Answer> parseAnswer(const QString& json);

// The object paths a script loaded as number id may have: KWin 5's "/N" and KWin 6's
// "/Scripting/ScriptN".
QStringList scriptPaths(int id);

// Whether a KWin that offers scripting owns its name on the session bus.
QCoro::Task<bool> available();
// Loads the request's script into the session's KWin, runs it and unloads it again: its answer,
// or nothing when KWin is not there, refused, or the script did not answer in time.
QCoro::Task<std::optional<Answer>> run(Request request, std::chrono::milliseconds timeout);

// A script that stays loaded and tells of every window that comes or goes, or whose class
// changes, by calling Tarnwick back with its token (and once when it starts); empty for a reply
// address that is not one Tarnwick made.
QString watchScriptText(const ReplyTo& replyTo);

// KWin's announcements of its windows, for as long as the object lives: the watch script is
// loaded into the session's KWin, and unloaded again when the object goes.
class Watch {
  public:
    // Calls changed on every announcement, on this thread.
    explicit Watch(std::function<void()> changed);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // Loads and starts the script; true once its first announcement came.
    QCoro::Task<bool> start(std::chrono::milliseconds timeout);
    bool started() const { return m_started; }

  private:
    QString m_token;
    QString m_plugin;
    bool m_loaded = false;
    bool m_started = false;
    std::function<void()> m_changed;
    QMetaObject::Connection m_connection;
};

} // namespace KWinScripting
