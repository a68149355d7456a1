#pragma once

#include <QWidget>

class LoginItem;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TarnwickController;

// The window: the drive's state, the one action that fits it, the blocked list, progress,
// errors and the settings. It keeps no copy of the controller's state, only the login switch.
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

  signals:
    void quitRequested();

  private:
    void build();
    void render();
    void renderBlockers();
    void fitHeight();

    TarnwickController& c;
    LoginItem& m_loginItem;
    bool m_loginOn = false;

    QLabel* m_symbol = nullptr;
    QLabel* m_name = nullptr;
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
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_quitAndDetach = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QCheckBox* m_autoMount = nullptr;
    QCheckBox* m_reopen = nullptr;
    QCheckBox* m_login = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
};
