#pragma once

#include <QComboBox>

// The drive picker, which says whether its list is open (refilling it then would pull the
// entries from under the pointer) and cuts a name too long for it with "…".
class DrivePicker : public QComboBox {
    Q_OBJECT
  public:
    explicit DrivePicker(QWidget* parent = nullptr);
    bool popupOpen() const { return m_open; }
    // The chosen entry's name as drawn: whole where it fits, else cut with "…".
    QString shownText() const;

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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_open = false;
};
