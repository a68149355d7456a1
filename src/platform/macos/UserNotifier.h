#pragma once

#include "platform/Notifier.h"

#include <memory>

// Notifications through UNUserNotificationCenter. They need an application bundle with a bundle
// identifier; a program run from outside one posts nothing.
class UserNotifier final : public Notifier {
  public:
    // askPermission: ask the user once, now, to allow alerts and sounds (the running
    // application does; the command-line modes post nothing and ask nothing).
    explicit UserNotifier(bool askPermission);
    ~UserNotifier() override;

    void notify(const QString& title, const QString& body) override;

  private:
    struct Presenter;
    std::unique_ptr<Presenter> m_presenter;
};
