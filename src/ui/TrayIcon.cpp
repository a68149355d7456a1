#include "TrayIcon.h"

#include "MenuView.h"
#include "PopupPlacement.h"
#include "SymbolIcons.h"
#include "controller/TarnwickController.h"
#include "platform/AppActivation.h"
#include "platform/Strings.h"

#ifdef TARNWICK_STATUS_NOTIFIER
#include "StatusNotifierItem.h"
#endif

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>

namespace {

bool statusNotifierTray() {
#ifdef TARNWICK_STATUS_NOTIFIER
    return StatusNotifierItem::watcherPresent();
#else
    return false;
#endif
}

// Whether the window or one of its own windows (a confirmation, an open list) has the focus.
bool focusWithin(const QWidget& window) {
    if (QApplication::activePopupWidget()) return true;
    for (const QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
        if (w == &window) return true;
    return false;
}

} // namespace

TrayIcon::TrayIcon(TarnwickController& controller, MenuView& view, Clock& clock, QObject* parent)
    : QObject(parent), c(controller), m_view(view) {
    m_view.setWindowTitle(QStringLiteral("Tarnwick"));
    m_view.installEventFilter(this);
    connect(&c, &TarnwickController::changed, this, &TrayIcon::updateIcon);
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // An XEmbed tray gives the icon's geometry; where a tray does not, the pointer
                // is where the icon was clicked.
                const QRect icon = m_tray.geometry();
                const QRect anchor = icon.isValid() ? icon : PopupPlacement::around(QCursor::pos());
                if (reason == QSystemTrayIcon::Context)
                    showContextMenu(anchor.center());
                else if (reason == QSystemTrayIcon::Trigger ||
                         reason == QSystemTrayIcon::MiddleClick)
                    toggleWindow(anchor);
            });
    updateIcon();
    if (statusNotifierTray() || QSystemTrayIcon::isSystemTrayAvailable()) {
        adoptTray();
        return;
    }
    showWindow(std::nullopt); // still usable without a tray
    // A tray host (a panel, a dock app) may start later: the icon then moves there.
    m_trayWatch = clock.every(trayWatchInterval, [this] {
        if (!statusNotifierTray() && !QSystemTrayIcon::isSystemTrayAvailable()) return;
        const bool shown = m_view.isVisible();
        adoptTray();
        if (shown) showWindow(m_lastAnchor);
        // Stopped once the call is over: the timer is the one calling.
        QMetaObject::invokeMethod(
            this, [this] { m_trayWatch.reset(); }, Qt::QueuedConnection);
    });
}

TrayIcon::~TrayIcon() {
    m_view.removeEventFilter(this);
}

bool TrayIcon::hasTray() const {
    return m_item || m_tray.isVisible();
}

void TrayIcon::adoptTray() {
    // Like a menu: no frame, no taskbar entry; it closes when the user looks elsewhere.
    m_view.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_popup = true;
#ifdef TARNWICK_STATUS_NOTIFIER
    if (statusNotifierTray()) {
        auto* item = new StatusNotifierItem(this);
        if (item->show()) {
            m_item = item;
            connect(item, &StatusNotifierItem::activated, this, [this](QPoint at) {
                // A host that does not say where gives 0, 0: the pointer is then the best guess.
                toggleWindow(PopupPlacement::around(at.isNull() ? QCursor::pos() : at));
            });
            connect(item, &StatusNotifierItem::contextMenuRequested, this,
                    [this](QPoint at) { showContextMenu(at.isNull() ? QCursor::pos() : at); });
            m_symbol.clear(); // the item is handed the picture anew
            updateIcon();
            return;
        }
        delete item;
    }
#endif
    m_tray.show();
}

QString TrayIcon::describe(const TarnwickController& c) {
    const QString name = c.volumeName().isEmpty() ? Strings::text("state.noDisk") : c.volumeName();
    QString state;
    if (c.phase().is(Phase::Kind::blocked))
        state = Strings::text("tray.blocked");
    else if (c.phase().is(Phase::Kind::failed))
        state = Strings::text("tray.failed");
    else if (c.writing())
        state = Strings::text("state.writing");
    else if (c.phase().is(Phase::Kind::working) && !c.status().isEmpty())
        state = c.status();
    else
        state = c.stateText();
    return Strings::format("tray.describe", name, state);
}

bool TrayIcon::awaitsAnswer(const TarnwickController& c) {
    return c.phase().is(Phase::Kind::blocked);
}

QString TrayIcon::toolTip() const {
    return QStringLiteral("Tarnwick\n") + describe(c);
}

void TrayIcon::updateIcon() {
    const QString text = describe(c);
    const bool attention = c.phase().is(Phase::Kind::blocked) ||
                           c.phase().is(Phase::Kind::failed) ||
                           c.presence().kind == DiskPresence::Kind::held;
    if (QString tip = toolTip(); tip != m_tray.toolTip()) m_tray.setToolTip(tip);
#ifdef TARNWICK_STATUS_NOTIFIER
    if (m_item) {
        m_item->setToolTip(QStringLiteral("Tarnwick"), text);
        m_item->setNeedsAttention(attention);
    }
#endif
    const QString symbol = c.menuBarSymbol();
    const QColor color = QGuiApplication::palette().color(QPalette::WindowText);
    if (symbol == m_symbol && color == m_symbolColor) return; // the picture did not change
    m_symbol = symbol;
    m_symbolColor = color;
    // A panel follows the desktop's theme, as the palette does: the symbol in its text colour
    // stays visible on a dark panel as on a light one. The item is handed pictures only: a
    // host drawing the named icon would draw its fixed dark fill.
    const QIcon icon = SymbolIcons::tinted(symbol, color);
    m_tray.setIcon(icon);
    m_view.setWindowIcon(icon);
#ifdef TARNWICK_STATUS_NOTIFIER
    if (m_item) m_item->setIcon({}, icon);
#endif
}

void TrayIcon::toggleWindow(std::optional<QRect> anchor) {
    // A window that other windows cover comes to the front; only one in front hides.
    if (m_view.isVisible() && m_view.isActiveWindow())
        m_view.hide();
    else
        showWindow(anchor);
}

void TrayIcon::showWindow(std::optional<QRect> anchor) {
    m_view.willShow();
    if (anchor) {
        m_lastAnchor = anchor;
        QScreen* screen = QGuiApplication::screenAt(anchor->center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            m_view.fitToScreen(screen->availableGeometry().height());
            m_view.move(PopupPlacement::place(*anchor, m_view.size(), screen->availableGeometry()));
        }
    }
    // Where the system does not make the program active itself, the window would open without
    // focus, and a second click would show it again instead of hiding it.
    AppActivation::activate();
    m_view.show();
    m_view.raise();
    m_view.activateWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_view && event->type() == QEvent::PaletteChange) updateIcon();
    if (watched == &m_view && event->type() == QEvent::WindowDeactivate && m_popup)
        // The focus may be passing to a window of our own: look once it has settled.
        QMetaObject::invokeMethod(this, &TrayIcon::closeIfLookedAway, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TrayIcon::closeIfLookedAway() {
    if (!m_view.isVisible() || focusWithin(m_view) || awaitsAnswer(c)) return;
    m_view.hide();
}

void TrayIcon::showContextMenu(const QPoint& at) {
    m_menu.clear();
    m_menu.addAction(Strings::text("action.open"), this, [this] { showWindow(m_lastAnchor); });
    const auto& candidates = c.candidates();
    if (!candidates.isEmpty()) {
        m_menu.addSection(Strings::text("setting.disk"));
        for (const auto& candidate : candidates) {
            QAction* pick = m_menu.addAction(candidate.name);
            pick->setCheckable(true);
            pick->setChecked(c.volumeUUID() == candidate.id);
            const QString id = candidate.id;
            connect(pick, &QAction::triggered, this, [this, id] { c.setVolumeUUID(id); });
        }
    }
    m_menu.addSeparator();
    m_menu.addAction(Strings::text("action.quit"), this, &TrayIcon::quitRequested);
    m_menu.popup(at);
}
