#pragma once

#include <QString>
#include <optional>

// The switch that starts Tarnwick when the user logs in.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    // Each returns an error description on failure.
    virtual std::optional<QString> enable() = 0;
    virtual std::optional<QString> disable() = 0;
    virtual bool isEnabled() const = 0;
};
