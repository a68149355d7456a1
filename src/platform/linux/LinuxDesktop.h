#pragma once

#include "platform/Notifier.h"
#include "platform/Power.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

// Notifications through org.freedesktop.Notifications on the session bus. Nothing waits for
// the server: whether it reads markup is asked without blocking, and what comes meanwhile is
// sent once it has answered.
class FreedesktopNotifier final : public Notifier {
  public:
    FreedesktopNotifier();
    ~FreedesktopNotifier() override;
    void notify(const QString& title, const QString& body) override;
    void notifyWithOpen(const QString& title, const QString& body, const QString& openLabel,
                        std::function<void()> open) override;

  private:
    struct Message {
        QString title;
        QString body;
        QString openLabel;
        std::function<void()> open;
    };
    void post(Message message);
    void send(const Message& message);

    std::optional<bool> m_bodyMarkup; // asked of the server once
    bool m_asking = false;
    QList<Message> m_waiting;
    QObject m_context; // ends the wait for an answer together with the notifier
    class NotificationActions* m_actions;
};

// Sleep through logind: systemctl suspend.
class LogindPower final : public Power {
  public:
    QCoro::Task<std::optional<QString>> sleepNow() override;
};
