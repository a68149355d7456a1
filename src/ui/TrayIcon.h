#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class MenuView;
class TarnwickController;

// The tray icon that follows the drive's state and opens the window under it. Without a tray
// (no status-notifier host), the window is shown as an ordinary window instead.
class TrayIcon : public QObject {
    Q_OBJECT
  public:
    TrayIcon(TarnwickController& controller, MenuView& view, QObject* parent = nullptr);
    bool hasTray() const { return m_tray.isVisible(); }
    // Brings the window to the front: under the icon with a tray, else where it was.
    void present() { showWindow(hasTray()); }

  private:
    // The window becomes the icon's menu-like popup, and the icon is shown in the tray.
    void adoptTray();
    void updateIcon();
    void toggleWindow();
    void showWindow(bool underIcon);

    TarnwickController& c;
    MenuView& m_view;
    QSystemTrayIcon m_tray;
    QTimer m_trayWatch; // looks for a tray host while there is none
    QString m_symbol;
};
