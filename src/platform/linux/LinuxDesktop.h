#pragma once

#include "platform/Notifier.h"
#include "platform/Power.h"
#include "platform/RunningTasks.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

// Notifications through org.freedesktop.Notifications on the session bus. Nothing waits for
// the server: whether it reads markup is asked without blocking, and what comes meanwhile is
// sent once it has answered.
class FreedesktopNotifier final : public Notifier {
  public:
    FreedesktopNotifier();
    // Waits for the calls still under way, each within its time limit, as they use the notifier.
    ~FreedesktopNotifier() override;
    void notify(const QString& title, const QString& body) override;
    void notifyWithOpen(const QString& title, const QString& body, const QString& openLabel,
                        std::function<void()> open) override;
    // Resumes once nothing posted is still on its way to the server.
    QCoro::Task<> finished();

  private:
    struct Message {
        QString title;
        QString body;
        QString openLabel;
        std::function<void()> open;
    };
    QCoro::Task<> post(Message message);
    QCoro::Task<> send(Message message);

    std::optional<bool> m_bodyMarkup; // asked of the server once it has answered
    bool m_asking = false;
    QList<Message> m_waiting;
    std::unique_ptr<class NotificationActions> m_actions;
    RunningTasks m_tasks; // last: ends first
};

// Sleep through logind: systemctl suspend.
class LogindPower final : public Power {
  public:
    QCoro::Task<std::optional<QString>> sleepNow() override;
};
