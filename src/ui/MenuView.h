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
class TarnwickController;

// The window: the drive's state, the one action that fits it, the blocked list or what holds a
// detached drive, progress, errors and the settings. It remembers what it last showed only to
// leave alone what has not changed: a burst of announcements is drawn once, later.
class MenuView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 340;

    MenuView(TarnwickController& controller, LoginItem& loginItem, QWidget* parent = nullptr);

    bool loginOn() const { return m_loginOn; }
    // Brings the login switch in line with what the login-item service reports.
    void readLoginItem();
    // The window is being shown: refresh the drive and the login switch.
    void willShow();
    // Draws the controller's state now, a pending redraw included (for a picture of the window).
    void renderNow();
    // How often the window has been drawn.
    int renders() const { return m_renders; }

  protected:
    // Escape closes the window, as it closes a menu.
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  signals:
    void quitRequested();

  private:
    void build();
    void scheduleRender();
    void render();
    bool renderPicker();
    void fitHeight();
    void drawSymbols();
    void showSymbol(const QString& symbol, const QColor& color);

    TarnwickController& c;
    LoginItem& m_loginItem;
    bool m_loginOn = false;
    bool m_renderQueued = false;
    int m_renders = 0;

    // What was last drawn.
    std::optional<MenuLayout> m_shown;
    QString m_shownSymbol;
    QColor m_shownSymbolColor;
    QColor m_buttonSymbolColor;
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
    QPushButton* m_reattach = nullptr;
    QLabel* m_pendingAfterUnmounted = nullptr;
    QWidget* m_absent = nullptr;
    QLabel* m_pendingAfterAbsent = nullptr;
    QWidget* m_blocked = nullptr;
    HolderList* m_blockedRows = nullptr;
    QPushButton* m_quitAndDetach = nullptr;
    QWidget* m_held = nullptr;
    QLabel* m_heldHint = nullptr;
    HolderList* m_heldRows = nullptr;
    QPushButton* m_quitHolders = nullptr;
    QPushButton* m_reattachHeld = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_writeProgress = nullptr;
    QPushButton* m_cancelWriting = nullptr;
    QLabel* m_error = nullptr;
    QCheckBox* m_autoMount = nullptr;
    QCheckBox* m_reopen = nullptr;
    QCheckBox* m_powerOff = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QCheckBox* m_login = nullptr;
    QWidget* m_pickerRow = nullptr;
    DrivePicker* m_picker = nullptr;
};
