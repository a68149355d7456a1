#pragma once

#include <QObject>

// One running copy per session: the first start owns the name io.tarnwick.Tarnwick on the
// session bus; a later start asks it to show its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.tarnwick.Tarnwick")
  public:
    static constexpr const char* serviceName = "io.tarnwick.Tarnwick";

    // Whether this process may run: it now owns the name, or there is no session bus to ask.
    bool claim();
    // Asks the copy that owns the name to show its window; false when none answers.
    static bool activateRunning();

  public slots:
    Q_SCRIPTABLE void Activate();

  signals:
    void activated();
};
