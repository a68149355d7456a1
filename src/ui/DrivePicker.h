#pragma once

#include <QComboBox>

// The drive picker, which says whether its list is open: refilling it then would pull the
// entries from under the pointer.
class DrivePicker : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;
    bool popupOpen() const { return m_open; }

    void showPopup() override {
        m_open = true;
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (!m_open) return;
        m_open = false;
        emit popupClosed();
    }

  signals:
    void popupClosed();

  private:
    bool m_open = false;
};
