#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// Putting the machine to sleep.
class Power {
  public:
    virtual ~Power() = default;
    // Resumes once the request is made; why it was refused, or nothing when it was accepted.
    virtual QCoro::Task<std::optional<QString>> sleepNow() = 0;
};
