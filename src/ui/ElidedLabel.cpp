#include "ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRegularExpression>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText); // names come from outside: never markup
    setWordWrap(false);
    // The name takes the room the layout gives it, never more: the window's width is fixed.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

bool ElidedLabel::setFullText(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t\\x{2028}\\x{2029}]+"));
    QString flat = text;
    flat.replace(breaks, QStringLiteral(" "));
    if (flat == m_full) return false;
    m_full = flat;
    elide();
    return true;
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
    if (shown != text()) QLabel::setText(shown);
    // The tooltip has the whole name only when it is cut; as escaped rich text, since a tooltip
    // that looks like markup would be rendered as such (and a name is never markup).
    const QString tip =
        shown == m_full ? QString()
                        : QStringLiteral("<qt>") + m_full.toHtmlEscaped() + QStringLiteral("</qt>");
    if (tip != toolTip()) setToolTip(tip);
}
