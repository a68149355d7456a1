#pragma once

#include <QObject>
#include <memory>

// One running copy per session: the first start claims it; a later start asks that copy to show
// its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Whether this process may run: it is the one copy now, or there is nobody to ask.
    virtual bool claim() = 0;
    // Asks the copy that runs to show its window; false when none answers.
    virtual bool activateRunning() = 0;

  signals:
    // Another start asked this copy to show its window.
    void activated();
};

// The system's way of keeping one copy per session.
std::unique_ptr<SingleInstance> makeSingleInstance();
