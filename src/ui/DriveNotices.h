#pragma once

#include <QObject>

class Notifier;
class QWidget;
class TarnwickController;

// Tells the user when a detach is blocked or has failed, or the detached drive is still held,
// while the window is not shown: once each time the drive comes to such a state, with an
// action that opens the window.
class DriveNotices : public QObject {
    Q_OBJECT
  public:
    DriveNotices(TarnwickController& controller, Notifier& notifier, QWidget& window,
                 QObject* parent = nullptr);

  signals:
    // The user picked the notification's action.
    void openRequested();

  private:
    enum class Kind { none, blocked, failed, held };
    Kind kindNow() const;
    void look();

    TarnwickController& c;
    Notifier& m_notifier;
    QWidget& m_window;
    Kind m_last = Kind::none;
};
