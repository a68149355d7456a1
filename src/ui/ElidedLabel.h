#pragma once

#include <QLabel>

// A one-line label for names that come from outside: a name too long for the room it gets ends in
// "…", line breaks in it show as spaces, and the whole name is in the tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Returns whether the name changed.
    bool setFullText(const QString& text);
    const QString& fullText() const { return m_full; }

    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();

    QString m_full;
};
