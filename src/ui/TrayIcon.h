#pragma once

#include "TrayMenu.h"
#include "platform/Clock.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

class MenuView;
class StatusNotifierItem;
class TarnwickController;

// The tray icon that follows the drive's state and opens the window next to it, as a popup:
// a click elsewhere closes it, unless a detach waits for the user's answer. On a StatusNotifier
// tray the icon is an item of our own (it knows where it was clicked, and carries the menu the
// host draws); on an XEmbed tray Qt's icon (which knows its geometry). Without a tray, or when
// the tray's host drops the item, the window is an ordinary window instead; so it is on Wayland,
// where no window can place itself beside the icon and the compositor places it.
class TrayIcon : public QObject {
    Q_OBJECT
  public:
    // Between two looks for a tray host while there is none.
    static constexpr std::chrono::milliseconds trayWatchInterval{3000};

    // The clock times the looks for a tray host that starts later.
    TrayIcon(TarnwickController& controller, MenuView& view, Clock& clock,
             QObject* parent = nullptr);
    ~TrayIcon() override;
    bool hasTray() const;
    // Brings the window to the front: next to the icon with a tray, else where it was.
    void present() { showWindow(hasTray() ? m_lastAnchor : std::nullopt); }
    // Whether the window is the icon's popup now, rather than an ordinary window.
    bool isPopup() const { return m_popup; }
    // The tooltip's two lines: the application, then the drive and its state.
    QString toolTip() const;
    // The StatusNotifier item while the icon is one, else null.
    StatusNotifierItem* statusNotifierItem() const { return m_item; }
    // What the drive and its state read as in the tray: "Photos — Detach blocked".
    static QString describe(const TarnwickController& controller);
    // Whether the window must stay open when the user looks elsewhere: it waits for an answer.
    static bool awaitsAnswer(const TarnwickController& controller);

  signals:
    void quitRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The window becomes the icon's popup, and the icon is shown in the tray.
    void adoptTray();
    // The window becomes the icon's popup where the session lets it be placed beside the icon,
    // else an ordinary window.
    void setPopup(bool popup);
    // Looks for a tray host every little while until one is there.
    void watchForTray(Clock& clock);
    // The StatusNotifier host kept the item, or dropped it: then the window opens by itself.
    void followHost(bool kept);
    void act(const TrayMenuEntry& entry);
    void updateIcon();
    void toggleWindow(std::optional<QRect> anchor);
    void showWindow(std::optional<QRect> anchor);
    void closeIfLookedAway();
    void showContextMenu(const QPoint& at);

    TarnwickController& c;
    Clock& m_clock;
    MenuView& m_view;
    QSystemTrayIcon m_tray;
    StatusNotifierItem* m_item = nullptr;
    QMenu m_menu;
    std::unique_ptr<Clock::Timer> m_trayWatch; // looks for a tray host while there is none
    QString m_symbol;
    QColor m_symbolColor;
    bool m_popup = false;
    const bool m_canPlace; // whether the window system lets the window place itself
    std::optional<QRect> m_lastAnchor;
};
