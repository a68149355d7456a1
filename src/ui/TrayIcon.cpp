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
#include <QTextDocument>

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
    : QObject(parent), c(controller), m_clock(clock), m_view(view), m_tray(this),
      m_canPlace(PopupPlacement::canPlaceWindows(QGuiApplication::platformName())) {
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
    watchForTray(clock);
}

TrayIcon::~TrayIcon() {
    m_view.removeEventFilter(this);
}

void TrayIcon::watchForTray(Clock& clock) {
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

bool TrayIcon::hasTray() const {
#ifdef TARNWICK_STATUS_NOTIFIER
    if (m_item) return m_item->hosting() != StatusNotifierItem::Hosting::dropped;
#endif
    return m_tray.isVisible();
}

void TrayIcon::setPopup(bool popup) {
    // Where the window cannot be placed beside the icon, a frameless window would only pretend
    // to be its popup: it stays an ordinary window, which the compositor places.
    m_popup = popup && m_canPlace;
    const Qt::WindowFlags flags = PopupPlacement::windowFlags(m_popup);
    if (m_view.windowFlags() == flags) return;
    const bool shown = m_view.isVisible();
    m_view.setWindowFlags(flags);
    if (shown) m_view.show(); // new flags hide the window
}

void TrayIcon::adoptTray() {
    setPopup(true);
#ifdef TARNWICK_STATUS_NOTIFIER
    if (statusNotifierTray()) {
        auto* item = new StatusNotifierItem(m_clock, this);
        if (item->show()) {
            m_item = item;
            connect(item, &StatusNotifierItem::activated, this, [this](QPoint at) {
                // A host that does not say where gives 0, 0: the pointer is then the best guess.
                toggleWindow(PopupPlacement::around(at.isNull() ? QCursor::pos() : at));
            });
            connect(item, &StatusNotifierItem::contextMenuRequested, this,
                    [this](QPoint at) { showContextMenu(at.isNull() ? QCursor::pos() : at); });
            connect(item, &StatusNotifierItem::hostingChanged, this,
                    [this](StatusNotifierItem::Hosting hosting) {
                        if (hosting != StatusNotifierItem::Hosting::asking)
                            followHost(hosting == StatusNotifierItem::Hosting::hosted);
                    });
            connect(&item->menu(), &DBusMenu::triggered, this, &TrayIcon::act);
            m_symbol.clear(); // the item is handed the picture anew
            updateIcon();
            return;
        }
        delete item;
    }
#endif
    m_tray.show();
}

void TrayIcon::followHost(bool kept) {
    if (kept) {
        // A host that appeared later: the window, if open, becomes the icon's popup again.
        const bool shown = m_view.isVisible();
        setPopup(true);
        if (shown) showWindow(m_lastAnchor);
        return;
    }
    // Nothing shows the icon: the window is the only way in, as without a tray.
    setPopup(false);
    showWindow(std::nullopt);
}

void TrayIcon::act(const TrayMenuEntry& entry) {
    switch (entry.act) {
    case TrayMenuEntry::Act::open:
    case TrayMenuEntry::Act::unlock: // the passphrase is asked for in the window
        // The menu was opened at the icon: where no click has placed the popup yet, the pointer
        // is still beside it.
        showWindow(m_popup ? m_lastAnchor.value_or(PopupPlacement::around(QCursor::pos()))
                           : std::optional<QRect>());
        break;
    case TrayMenuEntry::Act::detach:
        c.detach(false);
        break;
    case TrayMenuEntry::Act::reattach:
        c.reattach();
        break;
    case TrayMenuEntry::Act::quit:
        emit quitRequested();
        break;
    case TrayMenuEntry::Act::none:
        break;
    }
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
    // Qt's tooltip takes anything that looks like markup for markup: a drive named "<b>" is
    // handed over as text that shows as it is.
    if (QString tip = Qt::convertFromPlainText(toolTip(), Qt::WhiteSpacePre);
        tip != m_tray.toolTip())
        m_tray.setToolTip(tip);
#ifdef TARNWICK_STATUS_NOTIFIER
    if (m_item) {
        m_item->setToolTip(QStringLiteral("Tarnwick"), text);
        m_item->setNeedsAttention(attention);
        m_item->menu().setEntries(trayMenu(c));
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
        // Without a popup the compositor places the window, and the point a host reports may
        // not even be the screen's (waybar's is within the icon).
        QScreen* screen = m_popup ? QGuiApplication::screenAt(anchor->center()) : nullptr;
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            m_view.fitToScreen(screen->availableGeometry().height());
            if (m_popup)
                m_view.move(
                    PopupPlacement::place(*anchor, m_view.size(), screen->availableGeometry()));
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
    // The same entries as the menu a StatusNotifier host draws, and the drive picker.
    const auto plain = [](QString text) { return text.replace(u'&', QStringLiteral("&&")); };
    m_menu.clear();
    for (const TrayMenuEntry& entry : trayMenu(c)) {
        if (entry.id == TrayMenuEntry::secondSeparatorId && !c.candidates().isEmpty()) {
            m_menu.addSection(plain(Strings::text("setting.disk")));
            for (const auto& candidate : c.candidates()) {
                QAction* pick = m_menu.addAction(plain(candidate.name));
                pick->setCheckable(true);
                pick->setChecked(c.volumeUUID() == candidate.id);
                const QString id = candidate.id;
                connect(pick, &QAction::triggered, this, [this, id] { c.setVolumeUUID(id); });
            }
        }
        if (entry.separator) {
            m_menu.addSeparator();
            continue;
        }
        QAction* action = m_menu.addAction(plain(entry.label));
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [this, entry] { act(entry); });
    }
    m_menu.popup(at);
}
