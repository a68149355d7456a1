#pragma once

#include "platform/LoginItem.h"

// The main application as a login item, through SMAppService. Only an application bundle can be
// one; a program run from outside a bundle gets the system's refusal as its error.
class AppServiceLoginItem final : public LoginItem {
  public:
    std::optional<QString> enable() override;
    std::optional<QString> disable() override;
    bool isEnabled() const override;
};
