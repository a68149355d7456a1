#pragma once

#include "platform/SystemEvents.h"

class QSocketNotifier;

// Mount-table changes, UDisks2's object changes and logind's PrepareForSleep(false).
class LinuxSystemEvents final : public SystemEvents {
    Q_OBJECT
  public:
    explicit LinuxSystemEvents(QObject* parent = nullptr);
    ~LinuxSystemEvents() override;

  private slots:
    void prepareForSleep(bool start);
    void udisksChanged();

  private:
    int m_mountInfo = -1;
    QSocketNotifier* m_notifier = nullptr;
};
