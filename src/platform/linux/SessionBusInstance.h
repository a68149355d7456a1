#pragma once

#include "platform/SingleInstance.h"

// The first start owns the name io.tarnwick.Tarnwick on the session bus; a later one calls its
// Activate.
class SessionBusInstance final : public SingleInstance {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.tarnwick.Tarnwick")
  public:
    static constexpr const char* serviceName = "io.tarnwick.Tarnwick";

    bool claim() override;
    bool activateRunning() override;

  public slots:
    Q_SCRIPTABLE void Activate();
};
