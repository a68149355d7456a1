#pragma once

#include "BlockingServiceEnvironment.h"
#include "PooledTool.h"

// A blocking service manager awaited, each question on the thread pool.
class PooledServiceEnvironment final : public ServiceEnvironment {
  public:
    explicit PooledServiceEnvironment(std::shared_ptr<const BlockingServiceEnvironment> manager)
        : m_manager(std::move(manager)) {}
    QCoro::Task<QString> value(QString variable, QString service) const override {
        return m_manager([variable, service](const BlockingServiceEnvironment& manager) {
            return manager.value(variable, service);
        });
    }

  private:
    PooledTool<BlockingServiceEnvironment> m_manager;
};
