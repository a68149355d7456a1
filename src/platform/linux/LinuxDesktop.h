#pragma once

#include "platform/Notifier.h"
#include "platform/Power.h"

#include <QList>
#include <QObject>
#include <optional>

// Notifications through org.freedesktop.Notifications on the session bus. Nothing waits for
// the server: whether it reads markup is asked without blocking, and what comes meanwhile is
// sent once it has answered.
class FreedesktopNotifier final : public Notifier {
  public:
    void notify(const QString& title, const QString& body) override;

  private:
    void send(const QString& title, const QString& body);

    std::optional<bool> m_bodyMarkup; // asked of the server once
    bool m_asking = false;
    QList<QPair<QString, QString>> m_waiting;
    QObject m_context; // ends the wait for an answer together with the notifier
};

// Sleep through logind: systemctl suspend.
class LogindPower final : public Power {
  public:
    void sleepNow() override;
};
