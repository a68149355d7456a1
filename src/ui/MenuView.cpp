#include "MenuView.h"

#include "Contrast.h"
#include "DrivePicker.h"
#include "ElidedLabel.h"
#include "HolderList.h"
#include "SymbolIcons.h"
#include "TextSizes.h"
#include "controller/TarnwickController.h"
#include "platform/LoginItem.h"
#include "platform/Strings.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>

namespace {

QLabel* label(const QString& text = {}, const char* role = nullptr) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText); // names come from outside: never markup
    if (role) l->setProperty("role", role);
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A horizontal row; with stretchBeforeLast the last widget sits at the trailing edge.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool stretchBeforeLast = false) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    int i = 0;
    for (QWidget* child : widgets) {
        if (stretchBeforeLast && ++i == int(widgets.size())) h->addStretch(1);
        h->addWidget(child);
    }
    return w;
}

QVBoxLayout* column(QWidget* w, int spacing) {
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

QString bytes(qint64 n) {
    return QLocale::system().formattedDataSize(n, 1, QLocale::DataSizeSIFormat);
}

// The button property that names a button's symbol; MenuView::followStyle draws it.
constexpr char symbolProperty[] = "tarnwickSymbol";

QPushButton* button(const char* key, const QString& symbol = {}) {
    // "&" would mark a shortcut letter on a button; the text means it literally.
    auto* b = new QPushButton(Strings::text(key).replace(u'&', QStringLiteral("&&")));
    // The symbol's picture is drawn in the palette's colours (followStyle).
    if (!symbol.isEmpty()) b->setProperty(symbolProperty, symbol);
    return b;
}

// Sets a text and says whether it changed: a wrapped text that changes may change the height.
bool setText(QLabel* label, const QString& text) {
    if (label->text() == text) return false;
    label->setText(text);
    return true;
}

// A holder list that scrolls when the window would outgrow the screen.
QScrollArea* scrolling(QWidget* list) {
    auto* area = new QScrollArea;
    area->setWidget(list);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setBackgroundRole(QPalette::Window);
    area->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return area;
}

QColor colorOf(MenuLayout::SymbolColor color, const QPalette& palette) {
    switch (color) {
    case MenuLayout::SymbolColor::accent:
        return palette.color(QPalette::Highlight);
    case MenuLayout::SymbolColor::safe:
        return QColor(0x2e, 0x7d, 0x32);
    case MenuLayout::SymbolColor::warning:
        return QColor(0xef, 0x6c, 0x00);
    case MenuLayout::SymbolColor::secondary:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

MenuView::MenuView(TarnwickController& controller, LoginItem& loginItem, Build when,
                   QWidget* parent)
    : QWidget(parent), c(controller), m_loginItem(loginItem) {
    // The controller announces every assignment, several per refresh: draw once per burst.
    connect(&c, &TarnwickController::changed, this, &MenuView::scheduleRender);
    if (when == Build::now) render();
}

void MenuView::build() {
    setFixedWidth(fixedWidth);
    setStyleSheet(
        QStringLiteral("QLabel[role=\"secondary\"] { color: palette(placeholder-text); }"
                       "QLabel[role=\"caption\"] { color: palette(placeholder-text); }"
                       "QPushButton[role=\"link\"] { border: none; color: palette(link); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(buildHeader());
    layout->addWidget(divider());
    // One body per state of the drive; render shows the one that fits.
    buildMounted();
    buildUnmounted();
    buildAbsent();
    buildBlocked();
    buildHeld();
    for (QWidget* body : {m_mounted, m_held, m_unmounted, m_absent, m_blocked})
        layout->addWidget(body);
    buildProgress(layout);
    layout->addWidget(divider());
    layout->addWidget(buildSettings());
    m_built = true;
    followStyle();
}

QWidget* MenuView::buildHeader() {
    m_symbol = new QLabel;
    m_symbol->setFixedWidth(36);
    m_symbol->setAlignment(Qt::AlignCenter);
    m_name = new ElidedLabel;
    m_name->setProperty("role", "headline");
    m_state = label({}, "secondary");
    auto* names = new QWidget;
    auto* namesColumn = column(names, 2);
    namesColumn->addWidget(m_name);
    namesColumn->addWidget(m_state);
    m_spinner = new QProgressBar;
    m_spinner->setRange(0, 0); // indeterminate
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 8);
    // The names take all the room the symbol and the spinner leave, so the state stays on one
    // line where it fits.
    names->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return row({m_symbol, names, m_spinner}, 10);
}

void MenuView::buildMounted() {
    m_mounted = new QWidget;
    auto* mounted = column(m_mounted, 12);
    m_capacity = new QWidget;
    auto* capacity = column(m_capacity, 4);
    m_capacityBar = new QProgressBar;
    m_capacityBar->setRange(0, 1000);
    m_capacityBar->setTextVisible(false);
    m_capacityBar->setFixedHeight(8);
    m_capacityText = label({}, "caption");
    capacity->addWidget(m_capacityBar);
    capacity->addWidget(m_capacityText);
    auto* detach = m_detach = button("action.detach", "eject");
    auto* detachSleep = button("action.detachSleep", "moon.zzz");
    for (QPushButton* b : {detach, detachSleep})
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_detachRow = row({detach, detachSleep}, 8);
    m_pendingFormat = label({}, "caption");
    auto* reopenNow = button("action.reopenNow");
    m_pendingRow = row({m_pendingFormat, reopenNow}, 6, true);
    mounted->addWidget(m_capacity);
    mounted->addWidget(m_detachRow);
    mounted->addWidget(m_pendingRow);
    connect(detach, &QPushButton::clicked, this, [this] { c.detach(false); });
    connect(detachSleep, &QPushButton::clicked, this, [this] { c.detach(true); });
    connect(reopenNow, &QPushButton::clicked, this, [this] { c.reopenPending(); });
}

void MenuView::buildUnmounted() {
    m_unmounted = new QWidget;
    auto* unmounted = column(m_unmounted, 12);
    m_reattach = button("action.reattach", "arrow.triangle.2.circlepath");
    m_pendingAfterUnmounted = label({}, "caption");
    // Masked, and emptied once handed over: the passphrase is kept nowhere.
    m_passphrase = new QLineEdit;
    m_passphrase->setEchoMode(QLineEdit::Password);
    m_passphrase->setPlaceholderText(Strings::text("setting.passphrase"));
    m_passphrase->setAccessibleName(Strings::text("setting.passphrase"));
    m_passphrase->setToolTip(Strings::text("setting.passphraseKeyring"));
    m_unmountedHint = label();
    unmounted->addWidget(m_unmountedHint);
    unmounted->addWidget(m_passphrase);
    unmounted->addWidget(m_reattach);
    unmounted->addWidget(m_pendingAfterUnmounted);
    auto reattach = [this] {
        c.reattach(m_passphrase->text());
        m_passphrase->clear();
    };
    connect(m_reattach, &QPushButton::clicked, this, reattach);
    connect(m_passphrase, &QLineEdit::returnPressed, this, reattach);
}

void MenuView::buildAbsent() {
    m_absent = new QWidget;
    auto* absent = column(m_absent, 12);
    m_pendingAfterAbsent = label({}, "caption");
    absent->addWidget(label(Strings::text("state.absent.hint"), "secondary"));
    absent->addWidget(m_pendingAfterAbsent);
}

void MenuView::buildBlocked() {
    m_blocked = new QWidget;
    auto* blocked = column(m_blocked, 8);
    blocked->addWidget(label(Strings::text("blocked.title"), "title"));
    m_blockedRows = new HolderList;
    m_blockedScroll = scrolling(m_blockedRows);
    blocked->addWidget(m_blockedScroll);
    // The hint names the buttons exactly as they are labelled.
    blocked->addWidget(label(Strings::format("blocked.hint", Strings::text("action.quitAndDetach"),
                                             Strings::text("action.force")),
                             "caption"));
    m_quitAndDetach = button("action.quitAndDetach");
    blocked->addWidget(m_quitAndDetach);
    m_stopCopies = button("action.stopCopies");
    blocked->addWidget(m_stopCopies);
    auto* retry = m_retry = button("action.retry");
    auto* cancel = button("action.cancel");
    auto* force = m_force = button("action.force");
    force->setProperty("role", "force");
    force->installEventFilter(this);
    blocked->addWidget(row({retry, cancel, force}, 8, true));
    connect(m_quitAndDetach, &QPushButton::clicked, this, [this] { c.quitAndDetach(); });
    connect(m_stopCopies, &QPushButton::clicked, this, &MenuView::stopCopies);
    connect(retry, &QPushButton::clicked, this, [this] { c.retryDetach(); });
    connect(cancel, &QPushButton::clicked, this, [this] { c.cancelDetach(); });
    connect(force, &QPushButton::clicked, this, &MenuView::force);
}

// Detached, but something still holds the drive.
void MenuView::buildHeld() {
    m_held = new QWidget;
    auto* held = column(m_held, 8);
    m_heldHint = label();
    held->addWidget(m_heldHint);
    m_heldRows = new HolderList;
    m_heldScroll = scrolling(m_heldRows);
    held->addWidget(m_heldScroll);
    m_quitHolders = button("action.quitHolders");
    m_reattachHeld = button("action.reattach", "arrow.triangle.2.circlepath");
    for (QPushButton* b : {m_quitHolders, m_reattachHeld})
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    held->addWidget(row({m_quitHolders, m_reattachHeld}, 8));
    connect(m_quitHolders, &QPushButton::clicked, this, [this] { c.quitHolders(); });
    connect(m_reattachHeld, &QPushButton::clicked, this, [this] { c.reattach(); });
}

void MenuView::buildProgress(QVBoxLayout* layout) {
    m_status = label({}, "secondary");
    m_error = label({}, "error");
    layout->addWidget(m_status);
    // While the drive's data is written out: how far, and a way to stop before the unmount; the
    // same way to stop while applications or processes are waited for.
    m_writeProgress = new QProgressBar;
    m_writeProgress->setRange(0, 1000);
    m_writeProgress->setTextVisible(false);
    m_cancelWait = button("action.cancelWriting");
    m_cancelWait->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(row({m_writeProgress, m_cancelWait}, 8));
    connect(m_cancelWait, &QPushButton::clicked, this, [this] { c.cancelDetach(); });
    layout->addWidget(m_error);
}

QWidget* MenuView::buildSettings() {
    auto* settings = new QWidget;
    auto* settingsColumn = column(settings, 6);
    auto switchRow = [&](const char* key, QCheckBox*& box) {
        box = new QCheckBox;
        box->setAccessibleName(Strings::text(key));
        QLabel* text = label(Strings::text(key));
        text->setWordWrap(false);
        // The label is the larger target: a click on it toggles its switch.
        text->setBuddy(box);
        text->installEventFilter(this);
        settingsColumn->addWidget(row({text, box}, 6, true));
    };
    switchRow("setting.autoMount", m_autoMount);
    switchRow("setting.reopen", m_reopen);
    switchRow("setting.login", m_login);
    switchRow("setting.powerOff", m_powerOff);
    settingsColumn->addWidget(label(Strings::text("setting.powerOff.hint"), "caption"));
    m_picker = new DrivePicker;
    // The picker takes the row's room; a longer name is cut with "…".
    QLabel* pickerText = label(Strings::text("setting.disk"));
    pickerText->setWordWrap(false);
    m_pickerRow = row({pickerText, m_picker}, 6);
    settingsColumn->addWidget(m_pickerRow);
    auto* quit = button("action.quit");
    quit->setProperty("role", "link");
    quit->setFlat(true);
    settingsColumn->addWidget(row({quit}, 0, true));

    connect(m_autoMount, &QCheckBox::clicked, this, [this](bool on) { c.setAutoMountOnWake(on); });
    connect(m_reopen, &QCheckBox::clicked, this, [this](bool on) { c.setReopenApps(on); });
    connect(m_powerOff, &QCheckBox::clicked, this,
            [this](bool on) { c.setPowerOffAfterDetach(on); });
    connect(m_login, &QCheckBox::clicked, this, [this](bool on) {
        // Show what the service reports, never what was asked for.
        c.setLoginItem(on);
        readLoginItem();
    });
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { c.setVolumeUUID(m_picker->itemData(index).toString()); });
    // The picker was left as it was while its list was open.
    connect(m_picker, &DrivePicker::popupClosed, this, &MenuView::scheduleRender);
    connect(quit, &QPushButton::clicked, this, &MenuView::quitRequested);
    return settings;
}

void MenuView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const auto type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::FontChange ||
        type == QEvent::StyleChange) {
        followStyle();
        // The drive's symbol takes its state's colour from the palette too, at once.
        if (m_shown) showSymbol(m_shownSymbol, colorOf(m_shown->symbolColor, palette()));
        scheduleRender();
    }
}

void MenuView::followStyle() {
    // Not before the window is built (the end of build does it), and what it sets on the
    // children must not bring it back here.
    if (m_following || !m_built) return;
    m_following = true;
    const QPalette& p = palette();
    for (auto* b : findChildren<QPushButton*>()) {
        const QString symbol = b->property(symbolProperty).toString();
        if (!symbol.isEmpty())
            b->setIcon(SymbolIcons::tinted(symbol, p.color(QPalette::ButtonText)));
    }
    // The red of Force on its button, of the error on the window.
    const auto redText = [](QWidget* w, const QColor& background) {
        w->setStyleSheet(
            QStringLiteral("color: %1;").arg(Contrast::destructiveRed(background).name()));
    };
    for (auto* b : findChildren<QPushButton*>())
        if (b->property("role").toString() == QLatin1String("force"))
            redText(b, p.color(QPalette::Button));
    redText(m_error, p.color(QPalette::Window));
    // Sizes follow the user's font: a caption a little smaller, the drive's name larger.
    for (auto* l : findChildren<QLabel*>()) {
        const QString role = l->property("role").toString();
        if (role == QLatin1String("caption"))
            l->setFont(TextSizes::caption(font()));
        else if (role == QLatin1String("headline"))
            l->setFont(TextSizes::headline(font()));
        else if (role == QLatin1String("title"))
            l->setFont(TextSizes::title(font()));
    }
    m_following = false;
}

void MenuView::showSymbol(const QString& symbol, const QColor& color) {
    if (symbol == m_shownSymbol && color == m_shownSymbolColor) return;
    m_shownSymbol = symbol;
    m_shownSymbolColor = color;
    m_symbol->setPixmap(SymbolIcons::tinted(symbol, color).pixmap(26, 26));
}

void MenuView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MenuView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_force) {
        if (event->type() == QEvent::MouseButtonPress) m_forceByPointer = true;
        if (event->type() == QEvent::KeyPress) m_forceByPointer = false;
    }
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto* text = qobject_cast<QLabel*>(watched))
            if (auto* box = qobject_cast<QCheckBox*>(text->buddy());
                box && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                text->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                box->click();
    return QWidget::eventFilter(watched, event);
}

void MenuView::force() {
    const bool byPointer = std::exchange(m_forceByPointer, false);
    if (!byPointer) {
        QMessageBox ask(QMessageBox::Warning, Strings::text("force.confirm.title"),
                        Strings::text("force.confirm.text"), QMessageBox::Cancel, this);
        QPushButton* yes =
            ask.addButton(Strings::text("action.force"), QMessageBox::DestructiveRole);
        ask.setDefaultButton(QMessageBox::Cancel);
        ask.exec();
        if (ask.clickedButton() != yes) return;
    }
    c.forceDetach();
}

void MenuView::stopCopies() {
    // Always asked, however it was pressed: the files they write stay incomplete.
    QStringList files;
    for (const BlockerRow& row : c.stoppableCopies())
        files << QFileInfo(row.path).fileName();
    files.removeDuplicates();
    QMessageBox ask(QMessageBox::Warning, Strings::text("stopCopies.confirm.title"),
                    Strings::format("stopCopies.confirm.text", files.join(QStringLiteral(", "))),
                    QMessageBox::Cancel, this);
    ask.setTextFormat(Qt::PlainText);
    QPushButton* yes =
        ask.addButton(Strings::text("action.stopCopies"), QMessageBox::DestructiveRole);
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.exec();
    if (ask.clickedButton() == yes) c.stopCopies();
}

QPushButton* MenuView::defaultAction() const {
    if (!m_shown) return nullptr;
    // While a detach waits on something it can stop waiting for, stopping it is what the keys do.
    if (m_shown->cancel && m_shown->body != MenuLayout::Body::blocked) return m_cancelWait;
    switch (m_shown->body) {
    case MenuLayout::Body::blocked:
        return m_shown->quitAndDetach ? m_quitAndDetach : m_retry;
    case MenuLayout::Body::mounted:
        return m_shown->detachEnabled ? m_detach : nullptr;
    case MenuLayout::Body::held:
        if (m_shown->quitHolders && m_shown->quitHoldersEnabled) return m_quitHolders;
        return m_shown->reattachEnabled ? m_reattachHeld : nullptr;
    case MenuLayout::Body::unmounted:
        return m_shown->reattachEnabled ? m_reattach : nullptr;
    case MenuLayout::Body::absent:
        break;
    }
    return nullptr;
}

void MenuView::readLoginItem() {
    m_loginOn = m_loginItem.isEnabled();
    if (!m_built) return; // the first drawing shows it
    const QSignalBlocker block(m_login);
    m_login->setChecked(m_loginOn);
}

void MenuView::willShow() {
    c.requestRefresh();
    readLoginItem();
    renderNow(); // the window is placed by its height
}

void MenuView::scheduleRender() {
    // Not made yet: nothing to bring up to date, and the first drawing reads everything.
    if (m_renderQueued || !m_built) return;
    m_renderQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_renderQueued) render();
        },
        Qt::QueuedConnection);
}

void MenuView::renderNow() {
    render();
}

void MenuView::render() {
    m_renderQueued = false;
    if (!m_built) build();
    ++m_renders;
    const MenuLayout l = menuLayout(MenuFacts::of(c));
    // Whether anything that takes room changed: only then is the height fitted again.
    const bool panelChanged = l != m_shown;
    m_shown = l;
    bool reflow = panelChanged;
    reflow |= renderHeader(l);
    reflow |= renderBodies(l);
    reflow |= renderHolders(l);
    reflow |= renderProgress(l);
    renderSwitches();
    reflow |= renderPicker();
    m_pickerRow->setVisible(l.picker);
    if (reflow) fitHeight();
    if (panelChanged) focusDefaultAction();
}

bool MenuView::renderHeader(const MenuLayout& l) {
    showSymbol(c.menuBarSymbol(), colorOf(l.symbolColor, palette()));
    bool reflow = m_name->setFullText(c.volumeName().isEmpty() ? Strings::text("state.noDisk")
                                                               : c.volumeName());
    reflow |= setText(m_state, c.encrypted() ? c.stateText() + QStringLiteral(" · ") +
                                                   Strings::text("state.encrypted")
                                             : c.stateText());
    m_spinner->setVisible(l.spinner);
    return reflow;
}

bool MenuView::renderBodies(const MenuLayout& l) {
    m_mounted->setVisible(l.body == MenuLayout::Body::mounted);
    m_held->setVisible(l.body == MenuLayout::Body::held);
    m_unmounted->setVisible(l.body == MenuLayout::Body::unmounted);
    m_absent->setVisible(l.body == MenuLayout::Body::absent);
    m_blocked->setVisible(l.body == MenuLayout::Body::blocked);

    bool reflow = false;
    m_capacity->setVisible(l.capacity);
    if (l.capacity) {
        const double used = double(c.totalBytes() - c.freeBytes()) / double(c.totalBytes());
        m_capacityBar->setValue(int(std::clamp(used, 0.0, 1.0) * 1000));
        reflow |= setText(m_capacityText, Strings::format("capacity.format", bytes(c.freeBytes()),
                                                          bytes(c.totalBytes())));
    }
    m_detachRow->setEnabled(l.detachEnabled);
    m_pendingRow->setVisible(l.pendingRow);
    m_reattach->setEnabled(l.reattachEnabled);
    m_passphrase->setVisible(l.passphrase);
    m_passphrase->setEnabled(l.reattachEnabled);
    const char* reattachKey = l.passphrase     ? "action.unlock"
                              : l.readyToMount ? "action.mount"
                                               : "action.reattach";
    const QString reattachText = Strings::text(reattachKey).replace(u'&', QStringLiteral("&&"));
    reflow |= setText(m_unmountedHint,
                      l.readyToMount
                          ? Strings::format("state.attached.hint", Strings::text("action.mount"))
                          : Strings::text("state.safe.hint"));
    if (m_reattach->text() != reattachText) m_reattach->setText(reattachText);
    const QString pending = Strings::format("pending.after", c.pendingNames());
    reflow |= setText(m_pendingFormat, Strings::format("pending.format", c.pendingNames()));
    m_pendingAfterUnmounted->setVisible(l.pendingText);
    reflow |= setText(m_pendingAfterUnmounted, pending);
    m_pendingAfterAbsent->setVisible(l.pendingText);
    reflow |= setText(m_pendingAfterAbsent, pending);
    return reflow;
}

bool MenuView::renderHolders(const MenuLayout& l) {
    m_quitAndDetach->setVisible(l.quitAndDetach);
    m_stopCopies->setVisible(l.stopCopies);
    m_quitHolders->setVisible(l.quitHolders);
    m_quitHolders->setEnabled(l.quitHoldersEnabled);
    m_reattachHeld->setEnabled(l.reattachEnabled);
    bool reflow = false;
    // Only the list on show follows the controller; the hidden one waits until it is shown.
    if (l.body == MenuLayout::Body::blocked) reflow |= m_blockedRows->setRows(c.blockers());
    if (l.body == MenuLayout::Body::held) reflow |= m_heldRows->setRows(c.blockers());
    reflow |= setText(m_heldHint,
                      c.presence().confirmed
                          ? Strings::format("state.held.hint", Strings::text("action.quitHolders"))
                          : Strings::text("state.unconfirmed.hint"));
    return reflow;
}

bool MenuView::renderProgress(const MenuLayout& l) {
    m_status->setVisible(l.statusLine);
    bool reflow = setText(m_status, c.status());
    m_writeProgress->setVisible(l.writeProgress);
    m_cancelWait->setVisible(l.cancel);
    if (const auto& writing = c.writing())
        m_writeProgress->setValue(int(writing->doneAtLeast() * 1000));
    m_error->setVisible(l.errorLine);
    QStringList errors;
    if (c.phase().is(Phase::Kind::failed)) errors << c.phase().message;
    if (!c.driveProblem().isEmpty()) errors << c.driveProblem();
    reflow |= setText(m_error, errors.join(u'\n'));
    return reflow;
}

void MenuView::renderSwitches() {
    const QSignalBlocker a(m_autoMount), r(m_reopen), g(m_login), p(m_powerOff);
    m_autoMount->setChecked(c.autoMountOnWake());
    m_reopen->setChecked(c.reopenApps());
    m_powerOff->setChecked(c.powerOffAfterDetach());
    m_login->setChecked(m_loginOn);
}

void MenuView::focusDefaultAction() {
    // After each change of panel the keyboard starts at its default action, never on whatever
    // the hidden panel's focus fell to (a setting, or a button next to Force).
    for (QPushButton* b : {m_detach, m_reattach, m_quitAndDetach, m_retry, m_quitHolders,
                           m_reattachHeld, m_cancelWait})
        b->setDefault(false);
    if (QPushButton* action = defaultAction(); action && action->isVisibleTo(this)) {
        action->setDefault(true);
        action->setFocus(Qt::OtherFocusReason);
    }
}

bool MenuView::renderPicker() {
    // An open list is left alone; it is brought up to date once it closes.
    if (m_picker->popupOpen()) return false;
    const QList<DiskService::Candidate> candidates = pickerEntries(c);
    const std::optional<QString>& choice = c.volumeUUID();
    if (candidates == m_shownCandidates && choice == m_shownChoice) return false;
    const QSignalBlocker block(m_picker);
    if (candidates != m_shownCandidates) {
        m_picker->clear();
        for (const auto& candidate : candidates)
            m_picker->addItem(candidate.name, candidate.id);
        m_shownCandidates = candidates;
    }
    m_picker->setCurrentIndex(m_picker->findData(choice.value_or(QString())));
    m_shownChoice = choice;
    return true;
}

void MenuView::fitHeight() {
    // A changed text has so far only asked for a new layout; settle the inner layouts first,
    // innermost first, so that the sizes they pass up are the new ones. Wrapped texts need the
    // height for this width, which a plain size hint does not give.
    const auto settle = [this] {
        const QList<QWidget*> widgets = findChildren<QWidget*>();
        for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
            if (QLayout* inner = (*it)->layout()) inner->activate();
        layout()->activate();
        return layout()->totalHeightForWidth(fixedWidth);
    };
    // Each list at its full height first; then the one on show gives up what the screen
    // lacks, keeping room for a few rows.
    settle();
    const int listWidth = fixedWidth - 2 * 16;
    for (QScrollArea* area : {m_blockedScroll, m_heldScroll}) {
        QLayout* rows = area->widget()->layout();
        const int full = rows->hasHeightForWidth() ? rows->totalHeightForWidth(listWidth)
                                                   : rows->totalSizeHint().height();
        area->setFixedHeight(std::max(0, full));
    }
    int height = settle();
    const int limit = heightLimit();
    QScrollArea* shown = m_blocked->isVisibleTo(this) ? m_blockedScroll
                         : m_held->isVisibleTo(this)  ? m_heldScroll
                                                      : nullptr;
    if (height > limit && shown) {
        // What the screen leaves it, down to one row on a small screen or with a tall font,
        // rather than a window that runs off the screen.
        const int oneRow = fontMetrics().height() + 6;
        const int listHeight = std::max(oneRow, shown->height() - (height - limit));
        shown->setFixedHeight(std::min(shown->height(), listHeight));
        height = settle();
    }
    // A window that follows its content: a frame's edge cannot stretch it.
    setFixedSize(fixedWidth, height);
}

int MenuView::heightLimit() const {
    if (m_maxHeight > 0) return m_maxHeight;
    return screen() ? screen()->availableGeometry().height() : QWIDGETSIZE_MAX;
}

void MenuView::fitToScreen(int availableHeight) {
    if (availableHeight == m_maxHeight) return;
    m_maxHeight = availableHeight;
    if (m_built) fitHeight();
}

void MenuView::showEvent(QShowEvent* event) {
    if (!m_built) render();
    QWidget::showEvent(event);
}
