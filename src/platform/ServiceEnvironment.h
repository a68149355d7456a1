#pragma once

#include <QString>

// The environment the system's service manager starts services with, where a server such as
// Ollama takes its settings from when it is not started by hand.
class ServiceEnvironment {
  public:
    virtual ~ServiceEnvironment() = default;
    // The value of variable for the user's services, else for the system service of that name;
    // empty when neither sets it or the service manager does not answer. Blocks, briefly.
    virtual QString value(const QString& variable, const QString& service) const = 0;
};
