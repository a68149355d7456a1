#pragma once

#include "platform/BlockingServiceEnvironment.h"

// systemd's, asked over the bus: the user manager's environment, then the system unit's
// Environment property.
class SystemdEnvironment final : public BlockingServiceEnvironment {
  public:
    QString value(const QString& variable, const QString& service) const override;
};
