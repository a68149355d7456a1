#pragma once

#include <QString>

// Desktop notifications.
class Notifier {
  public:
    virtual ~Notifier() = default;
    // Posts one notification at once; each is new, none replaces an earlier one. Fire and forget.
    virtual void notify(const QString& title, const QString& body) = 0;
};

// Posts nothing, for a run that tells no one anything (the window drawn into a file).
class SilentNotifier final : public Notifier {
  public:
    void notify(const QString&, const QString&) override {}
};
