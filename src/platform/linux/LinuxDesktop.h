#pragma once

#include "platform/Notifier.h"
#include "platform/Power.h"

#include <optional>

// Notifications through org.freedesktop.Notifications on the session bus.
class FreedesktopNotifier final : public Notifier {
  public:
    void notify(const QString& title, const QString& body) override;

  private:
    std::optional<bool> m_bodyMarkup; // asked of the server once
};

// Sleep through logind: systemctl suspend.
class LogindPower final : public Power {
  public:
    void sleepNow() override;
};
