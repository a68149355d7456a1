#pragma once

#include "platform/SystemEvents.h"

#include <memory>

// The workspace's mount, unmount and wake notifications, delivered on the main queue.
class MacSystemEvents final : public SystemEvents {
    Q_OBJECT
  public:
    explicit MacSystemEvents(QObject* parent = nullptr);
    ~MacSystemEvents() override;

  private:
    struct Observers;
    std::unique_ptr<Observers> m_observers;
};
