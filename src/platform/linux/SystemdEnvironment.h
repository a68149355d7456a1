#pragma once

#include "platform/ServiceEnvironment.h"

// systemd's, asked over the bus: the user manager's environment, then the system unit's
// Environment property. The value of variable for the user's services, else for the system
// service of that name; empty when neither sets it or the manager does not answer.
class SystemdEnvironment final : public ServiceEnvironment {
  public:
    QCoro::Task<QString> value(QString variable, QString service) const override;
};
