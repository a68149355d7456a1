#pragma once

#include <QString>
#include <functional>

// Desktop notifications.
class Notifier {
  public:
    virtual ~Notifier() = default;
    // Posts one notification at once; each is new, none replaces an earlier one. Fire and forget.
    virtual void notify(const QString& title, const QString& body) = 0;
    // The same with an action labelled openLabel that calls open when the user picks it (or
    // clicks the notification); where a desktop offers no actions, a plain notification.
    virtual void notifyWithOpen(const QString& title, const QString& body, const QString& openLabel,
                                std::function<void()> open) {
        Q_UNUSED(openLabel)
        Q_UNUSED(open)
        notify(title, body);
    }
};

// Posts nothing, for a run that tells no one anything (the window drawn into a file).
class SilentNotifier final : public Notifier {
  public:
    void notify(const QString&, const QString&) override {}
};
