#pragma once

#include <QProcess>
#include <QString>

// An X server of a test's own (Xvfb) on a display nobody else uses; it ends with the object.
class XvfbDisplay {
  public:
    ~XvfbDisplay();
    // Starts the server; its display (":3"), or empty when it did not start.
    QString start();
    // Why no server can be started here, or empty when one can.
    static QString unavailableReason();

  private:
    QProcess m_server;
};
