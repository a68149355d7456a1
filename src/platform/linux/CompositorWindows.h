#pragma once

#include "X11Windows.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <memory>

class QLocalSocket;
namespace KWinScripting {
class Watch;
}

// The windows of a Wayland session, where its compositor tells them and can ask them to close
// as their close buttons would: sway through its IPC, KWin through its scripting. Other
// compositors (GNOME's among them) tell nothing about another client's windows: there are none.
class CompositorWindows final : public std::enable_shared_from_this<CompositorWindows> {
  public:
    enum class Kind { none, sway, kwin };

    struct Window {
        QString id; // sway's container id, KWin's internal id
        int pid = 0;
        QString instance;  // KWin's resource name; sway's app_id
        QString className; // KWin's resource class; sway's app_id
        bool closable = false;
        bool desktopSurface = false;
        bool question = false; // KWin tells its dialogs; sway tells none
        bool operator==(const Window&) const = default;
    };

    // The session's compositor as the environment names it: sway where $SWAYSOCK names its
    // socket, else KWin where a Wayland session runs (found on the session bus by the first read).
    static std::shared_ptr<CompositorWindows> forSession();
    // sway at swaySocket when it is given, else KWin when kwin is set, else none.
    static std::shared_ptr<CompositorWindows> make(QString swaySocket, bool kwin);
    ~CompositorWindows();

    Kind kind() const { return m_kind; }
    // The windows last read, without waiting. They are kept current by the compositor's
    // announcements (sway's window events, a KWin script that tells of every window that comes
    // or goes); without them they are read again when older than a moment (which this starts).
    QList<Window> windows();
    // Whether the compositor's announcements keep the windows current.
    bool followsAnnouncements() const;
    // Reads them again now, and keeps them. Nothing is handed back through the await: g++ 12
    // destroys a discarded result of co_await twice, and a shared list with it.
    QCoro::Task<> read();
    // Asks these windows to close, as their close buttons would; whether the compositor took a
    // request. sway is asked by process ([pid=N] kill, every window of each); KWin by window,
    // these and no other, never a question.
    QCoro::Task<bool> close(QList<Window> windows);
    // Whether the compositor tells which of its windows are questions.
    bool tellsQuestions() const { return m_kind == Kind::kwin; }

    // The windows as recognition knows windows; they carry no X11 id.
    static QList<X11Windows::Window> asX11(const QList<Window>& windows);
    // Whether a window of a recognition's list is the compositor's rather than an X11 one.
    static bool isCompositorWindow(const X11Windows::Window& window) { return window.id == 0; }

  private:
    CompositorWindows(Kind kind, QString swaySocket);
    void subscribe();
    void takeAnnouncements();
    void readSoon();
    static QCoro::Task<> readInBackground(std::shared_ptr<CompositorWindows> self);
    static QCoro::Task<> watchKWin(std::shared_ptr<CompositorWindows> self);

    Kind m_kind;
    QString m_swaySocket;
    QList<Window> m_windows;
    QElapsedTimer m_read; // since the last read ended
    bool m_reading = false;
    bool m_readAgain = false; // announced while a read was under way
    std::unique_ptr<QLocalSocket> m_announcements;
    QByteArray m_announced;
    std::unique_ptr<KWinScripting::Watch> m_kwinWatch;
    bool m_watchPending = false; // a watch is being started
};
