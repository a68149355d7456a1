#pragma once

#include <QString>
#include <optional>

// Putting the machine to sleep.
class Power {
  public:
    virtual ~Power() = default;
    // Blocks until the request is made; why it was refused, or nothing when it was accepted.
    virtual std::optional<QString> sleepNow() = 0;
};
