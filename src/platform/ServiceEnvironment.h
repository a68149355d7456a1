#pragma once

#include <QCoroTask>
#include <QString>

// The environment the system's service manager starts services with, where a server such as
// Ollama takes its settings from when it is not started by hand. Awaited; what the answer means
// is said on BlockingServiceEnvironment.
class ServiceEnvironment {
  public:
    virtual ~ServiceEnvironment() = default;
    virtual QCoro::Task<QString> value(QString variable, QString service) const = 0;
};
