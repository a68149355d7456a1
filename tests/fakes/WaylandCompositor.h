#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A Wayland compositor of a test's own, headless, with a runtime folder of its own: sway (its
// IPC socket named as $SWAYSOCK names it) or KWin (on the session bus given). It ends with the
// object.
class WaylandCompositor {
  public:
    enum class Kind { sway, kwin };
    ~WaylandCompositor();
    // Starts it and waits until clients can connect; empty then, else why it did not start.
    QString start(Kind kind, const QString& busAddress);
    // Why this compositor cannot be started here, or empty when it can.
    static QString unavailableReason(Kind kind);

    // What a native Wayland client of it is given: its display, the runtime folder, the bus,
    // and no X display to fall back on.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;
    QString runtimeDir() const { return m_runtime.path(); }
    QString display() const { return m_display; }
    QString swaySocket() const { return m_swaySocket; }
    // What it printed so far (KWin prints what its scripts print).
    QString output();

  private:
    QString startSway();
    QString startKWin(const QString& busAddress);
    bool waitForDisplay(const QString& name);

    Kind m_kind = Kind::sway;
    QTemporaryDir m_runtime;
    QProcess m_process;
    QString m_display;
    QString m_swaySocket;
    QString m_output;
};
