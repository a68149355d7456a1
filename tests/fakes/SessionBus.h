#pragma once

#include <QProcess>
#include <QString>

// A session D-Bus of a test's own, so that nothing of the user's session is touched; it ends
// with the object.
class PrivateSessionBus {
  public:
    ~PrivateSessionBus();
    // Starts the bus daemon; its address, or empty when it did not start.
    QString start();

  private:
    QProcess m_daemon;
};
