#pragma once

#include "MenuLayout.h"
#include "discovery/DiskService.h"

#include <QWidget>
#include <optional>

class DrivePicker;
class ElidedLabel;
class HolderList;
class LoginItem;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TarnwickController;

// The window: the drive's state, the one action that fits it, the blocked list or what holds a
// detached drive, progress, errors and the settings. It remembers what it last showed only to
// leave alone what has not changed: a burst of announcements is drawn once, later.
class MenuView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 340;

    // When the window's widgets are made: at once, or when it is first drawn. A tray copy that
    // is never opened then holds no widgets and loads no fonts.
    enum class Build { now, whenDrawn };

    MenuView(TarnwickController& controller, LoginItem& loginItem, Build when = Build::now,
             QWidget* parent = nullptr);

    bool loginOn() const { return m_loginOn; }
    // Brings the login switch in line with what the login-item service reports.
    void readLoginItem();
    // The window is being shown: refresh the drive and the login switch.
    void willShow();
    // Draws the controller's state now, a pending redraw included (for a picture of the window).
    void renderNow();
    // The window never grows taller than this: the holder list scrolls instead.
    void fitToScreen(int availableHeight);
    // How often the window has been drawn.
    int renders() const { return m_renders; }

    // The button Return or Space takes in the panel on show (the one with the focus after each
    // change of panel); null when the panel has none.
    QPushButton* defaultAction() const;

  protected:
    // Escape closes the window, as it closes a menu.
    void keyPressEvent(QKeyEvent* event) override;
    // Tells a click on Force from a key press on it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new palette or font: the symbols, the red and the text sizes follow it.
    void changeEvent(QEvent* event) override;
    // A window shown before it was drawn is made and drawn first.
    void showEvent(QShowEvent* event) override;

  signals:
    void quitRequested();

  private:
    void build();
    // The parts of the window, each made once; the state bodies are kept in members.
    QWidget* buildHeader();
    void buildMounted();
    void buildUnmounted();
    void buildAbsent();
    void buildBlocked();
    void buildHeld();
    // The status, the error and the progress of a wait that can be stopped.
    void buildProgress(QVBoxLayout* layout);
    QWidget* buildSettings();
    void scheduleRender();
    void render();
    // The parts of a drawing; each says whether a text or a list changed, so the height must be
    // fitted again.
    bool renderHeader(const MenuLayout& l);
    bool renderBodies(const MenuLayout& l);
    bool renderHolders(const MenuLayout& l);
    bool renderProgress(const MenuLayout& l);
    void renderSwitches();
    bool renderPicker();
    void focusDefaultAction();
    void fitHeight();
    // The height the window may take: the one it was given, or else its screen's.
    int heightLimit() const;
    // The drive's symbol in its state's colour, drawn again only when either changed.
    void showSymbol(const QString& symbol, const QColor& color);
    // Colours and fonts from the palette and the user's font: symbols in the text colour, the
    // destructive red legible on its background, text sizes relative to the body text.
    void followStyle();
    // Force reached by the keyboard asks first: a key meant for the next button must not
    // cut the holders off.
    void force();
    // Stops the copies the blocked list shows, once the user agrees to the files left incomplete.
    void stopCopies();

    TarnwickController& c;
    LoginItem& m_loginItem;
    bool m_loginOn = false;
    bool m_built = false;
    bool m_renderQueued = false;
    int m_renders = 0;

    // What was last drawn.
    std::optional<MenuLayout> m_shown;
    QString m_shownSymbol;
    QColor m_shownSymbolColor;
    QList<DiskService::Candidate> m_shownCandidates;
    std::optional<QString> m_shownChoice;

    QLabel* m_symbol = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_state = nullptr;
    QProgressBar* m_spinner = nullptr;
    QWidget* m_mounted = nullptr;
    QWidget* m_capacity = nullptr;
    QProgressBar* m_capacityBar = nullptr;
    QLabel* m_capacityText = nullptr;
    QWidget* m_detachRow = nullptr;
    QWidget* m_pendingRow = nullptr;
    QLabel* m_pendingFormat = nullptr;
    QWidget* m_unmounted = nullptr;
    QLabel* m_unmountedHint = nullptr;
    QPushButton* m_reattach = nullptr;
    QLabel* m_pendingAfterUnmounted = nullptr;
    QWidget* m_absent = nullptr;
    QLabel* m_pendingAfterAbsent = nullptr;
    int m_maxHeight = 0; // 0: the height of the window's screen
    QWidget* m_blocked = nullptr;
    QScrollArea* m_blockedScroll = nullptr;
    QScrollArea* m_heldScroll = nullptr;
    HolderList* m_blockedRows = nullptr;
    QPushButton* m_quitAndDetach = nullptr;
    QPushButton* m_stopCopies = nullptr;
    QPushButton* m_detach = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_force = nullptr;
    bool m_forceByPointer = false;
    QList<QPair<QPushButton*, QString>> m_symbolButtons;
    bool m_following = false;
    QWidget* m_held = nullptr;
    QLabel* m_heldHint = nullptr;
    HolderList* m_heldRows = nullptr;
    QPushButton* m_quitHolders = nullptr;
    QPushButton* m_reattachHeld = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_writeProgress = nullptr;
    QPushButton* m_cancelWait = nullptr;
    QLabel* m_error = nullptr;
    QCheckBox* m_autoMount = nullptr;
    QCheckBox* m_reopen = nullptr;
    QCheckBox* m_powerOff = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QCheckBox* m_login = nullptr;
    QWidget* m_pickerRow = nullptr;
    DrivePicker* m_picker = nullptr;
};
