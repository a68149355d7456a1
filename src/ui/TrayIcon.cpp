#include "TrayIcon.h"

#include "MenuView.h"
#include "SymbolIcons.h"
#include "controller/TarnwickController.h"
#include "platform/AppActivation.h"
#include "platform/Strings.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int trayWatchInterval = 3000; // ms
}

TrayIcon::TrayIcon(TarnwickController& controller, MenuView& view, QObject* parent)
    : QObject(parent), c(controller), m_view(view) {
    m_view.setWindowTitle(QStringLiteral("Tarnwick"));
    updateIcon();
    connect(&c, &TarnwickController::changed, this, &TrayIcon::updateIcon);
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::Context) toggleWindow();
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        adoptTray();
        return;
    }
    showWindow(false); // still usable without a tray
    // A tray host (a panel, a dock app) may start later: the icon then moves there.
    connect(&m_trayWatch, &QTimer::timeout, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
        m_trayWatch.stop();
        const bool shown = m_view.isVisible();
        adoptTray();
        if (shown) showWindow(true);
    });
    m_trayWatch.start(trayWatchInterval);
}

void TrayIcon::adoptTray() {
    // Like a menu: above the other windows while it is open.
    m_view.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_tray.show();
}

void TrayIcon::updateIcon() {
    const QString tip = QStringLiteral("Tarnwick — ") +
                        (c.writing() ? Strings::text("state.writing") : c.stateText());
    if (tip != m_tray.toolTip()) m_tray.setToolTip(tip);
    const QString symbol = c.menuBarSymbol();
    if (symbol == m_symbol) return; // the state changed, the picture did not
    m_symbol = symbol;
    const QIcon icon = SymbolIcons::icon(symbol);
    m_tray.setIcon(icon);
    m_view.setWindowIcon(icon);
}

void TrayIcon::toggleWindow() {
    // A window that other windows cover comes to the front; only one in front hides.
    if (m_view.isVisible() && m_view.isActiveWindow())
        m_view.hide();
    else
        showWindow(true);
}

void TrayIcon::showWindow(bool underIcon) {
    m_view.willShow();
    if (underIcon) {
        // Under the icon, kept on the screen.
        const QRect icon = m_tray.geometry();
        const QScreen* screen = QGuiApplication::screenAt(icon.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        QPoint at(icon.center().x() - m_view.width() / 2, icon.bottom() + 4);
        if (at.y() + m_view.height() > area.bottom()) at.setY(icon.top() - m_view.height() - 4);
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_view.width())));
        at.setY(std::max(at.y(), area.top()));
        m_view.move(at);
    }
#ifdef __APPLE__
    // Else the window opens without focus, and a second click shows it again instead of hiding.
    AppActivation::activate();
#endif
    m_view.show();
    m_view.raise();
    m_view.activateWindow();
}
