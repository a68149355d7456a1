#pragma once

#include <QProcess>
#include <QString>

// A session D-Bus of a test's own, so that nothing of the user's session is touched; it ends
// with the object.
class PrivateSessionBus {
  public:
    ~PrivateSessionBus();
    // Starts the bus daemon; its address, or empty when it did not start. Without the display,
    // what the bus starts (a keyring's password prompt) cannot show on the one this process has.
    QString start(bool display = true);

  private:
    QProcess m_daemon;
};
