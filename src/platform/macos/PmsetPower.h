#pragma once

#include "MacTools.h"
#include "platform/Power.h"

#include <QString>

// Sleep through the power manager: `pmset sleepnow`.
class PmsetPower final : public Power {
  public:
    explicit PmsetPower(QString program = QLatin1String(MacTools::pmset));
    QCoro::Task<std::optional<QString>> sleepNow() override;

  private:
    QString m_program;
};
