#pragma once

#include "ServiceEnvironment.h"

// The service manager's environment, asked by a call that blocks, briefly, until it answers:
// what a backend asks its service manager with. The program awaits it as a ServiceEnvironment
// through PooledServiceEnvironment.
class BlockingServiceEnvironment {
  public:
    virtual ~BlockingServiceEnvironment() = default;
    // The value of variable for the user's services, else for the system service of that name;
    // empty when neither sets it or the service manager does not answer.
    virtual QString value(const QString& variable, const QString& service) const = 0;
};
