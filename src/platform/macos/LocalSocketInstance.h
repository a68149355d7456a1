#pragma once

#include "platform/SingleInstance.h"

#include <QLocalServer>

// The first start listens on a local socket of its own user; a later one connects and asks it
// to show its window. The name is a parameter so that tests use one of their own.
class LocalSocketInstance final : public SingleInstance {
    Q_OBJECT
  public:
    explicit LocalSocketInstance(QString name = defaultName(), QObject* parent = nullptr);

    // One per user ("io.tarnwick.Tarnwick.501"): users of one machine never meet.
    static QString defaultName();

    bool claim() override;
    bool activateRunning() override;

  private:
    void answer();

    QString m_name;
    QLocalServer m_server;
};
