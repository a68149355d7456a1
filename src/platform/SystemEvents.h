#pragma once

#include <QObject>

// What happens to the machine that the controller reacts to.
class SystemEvents : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    // A volume, any volume, was mounted or unmounted.
    void volumesChanged();
    // The machine woke from sleep.
    void woke();
};
