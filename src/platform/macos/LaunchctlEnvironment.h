#pragma once

#include "MacTools.h"
#include "platform/BlockingServiceEnvironment.h"

// The environment launchd hands the applications it starts for this login (`launchctl getenv`),
// which is where a server started by launchd, Ollama's application among them, takes its
// settings from.
class LaunchctlEnvironment final : public BlockingServiceEnvironment {
  public:
    explicit LaunchctlEnvironment(QString program = QLatin1String(MacTools::launchctl));

    // launchd keeps one environment for the login's applications, whichever service asks. The
    // value trimmed; empty when it is not set or launchctl does not answer cleanly.
    QString value(const QString& variable, const QString& service) const override;

  private:
    QString m_program;
};
