#include "HolderList.h"

#include "platform/Strings.h"

#include "SymbolIcons.h"
#include "TextSizes.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr int iconSize = 16;
constexpr int titleWidth = 170;
// The list's width in the window (340 less its margins), until it has one of its own.
constexpr int listWidth = 308;
constexpr int spacing = 6;

QLabel* plainLabel(const QString& text, const char* name) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText); // names come from outside: never markup
    l->setText(text);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

HolderList::HolderList(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
}

QPixmap HolderList::picture(const BlockerRow& row, const QColor& symbolColor, int size) {
    if (!row.iconName.isEmpty()) {
        // A desktop entry names its icon either way: a theme name or a picture's path.
        const QIcon own = QDir::isAbsolutePath(row.iconName) ? QIcon(row.iconName)
                                                             : QIcon::fromTheme(row.iconName);
        const QPixmap pixmap = own.pixmap(size, size);
        if (!pixmap.isNull()) return pixmap;
    }
    const char* symbol = row.app           ? "app.badge"
                         : row.isProcess() ? "gearshape"
                                           : "externaldrive.badge.exclamationmark";
    return SymbolIcons::tinted(symbol, symbolColor).pixmap(size, size);
}

QString HolderList::title(const BlockerRow& row, const QFontMetrics& metrics, int width) {
    if (!row.isProcess()) return row.name; // a device or a sentence: wrapped, never cut
    // The process id stays whole: it tells two processes of one name apart.
    const QString id = QStringLiteral(" (%1)").arg(row.id);
    const int room = std::max(0, width - metrics.horizontalAdvance(id));
    return metrics.elidedText(row.name, Qt::ElideRight, room) + id;
}

QList<QList<BlockerRow>> HolderList::groups(const QList<BlockerRow>& rows) {
    QList<QList<BlockerRow>> groups;
    for (const BlockerRow& row : rows) {
        auto same = std::find_if(groups.begin(), groups.end(), [&](const QList<BlockerRow>& g) {
            const BlockerRow& first = g.front();
            return row.isProcess() && first.isProcess() && !row.app && !first.app &&
                   row.name == first.name && row.detail == first.detail &&
                   row.iconName == first.iconName;
        });
        if (same != groups.end())
            same->append(row);
        else
            groups.append({row});
    }
    return groups;
}

QString HolderList::title(const QList<BlockerRow>& group, const QFontMetrics& metrics, int width) {
    if (group.size() == 1) return title(group.front(), metrics, width);
    const QString times = QStringLiteral(" ×%1").arg(group.size());
    const int room = std::max(0, width - metrics.horizontalAdvance(times));
    return metrics.elidedText(group.front().name, Qt::ElideRight, room) + times;
}

QString HolderList::toolTip(const QList<BlockerRow>& group) {
    const BlockerRow& row = group.front();
    QStringList lines{row.name};
    if (row.isProcess()) {
        QStringList ids;
        for (const BlockerRow& same : group)
            ids << QString::number(same.id);
        lines << (ids.size() == 1
                      ? Strings::format("row.process", ids.first())
                      : Strings::format("row.processes", ids.join(QStringLiteral(", "))));
    } else {
        lines << row.detail; // the detail may be cut short in the row itself
    }
    if (!row.path.isEmpty()) lines << row.path;
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    // Rich text on purpose, so that nothing in a name is ever read as markup.
    return QStringLiteral("<qt>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

QString HolderList::toolTip(const BlockerRow& row) {
    return toolTip(QList<BlockerRow>{row});
}

void HolderList::layOutProcess(QWidget* line, QLabel* icon, QLabel* name, QLabel* detail) {
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    h->addWidget(icon);
    h->addWidget(name);
    h->addStretch(1);
    h->addWidget(detail);
}

void HolderList::layOutNote(QWidget* line, QLabel* icon, QLabel* name, QLabel* detail) {
    // What to do about it is a sentence with a command in it: under the name, wrapped, never
    // cut, and the command can be selected and copied.
    name->setWordWrap(true);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* g = new QGridLayout(line);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(2);
    g->addWidget(icon, 0, 0, Qt::AlignTop);
    g->addWidget(name, 0, 1);
    g->addWidget(detail, 1, 1);
    g->setColumnStretch(1, 1);
}

bool HolderList::setRows(const QList<BlockerRow>& rows) {
    if (rows == m_rows) return false;
    m_rows = rows;
    ++m_builds;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const QList<BlockerRow>& group : groups(m_rows)) {
        const BlockerRow& b = group.front();
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("holderIcon"));
        icon->setFixedWidth(iconSize);
        icon->setPixmap(picture(b, secondary, iconSize));
        QLabel* name = plainLabel(title(group, fontMetrics(), titleWidth), "holderName");
        QLabel* detail = plainLabel(b.detail, "holderDetail");
        detail->setProperty("role", "caption");
        detail->setFont(TextSizes::caption(font()));
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("holderRow"));
        line->setToolTip(toolTip(group));
        // What to do about a process may be a sentence: where it does not fit beside the name,
        // it goes under it, wrapped, rather than being cut off at the window's edge.
        const int room =
            (width() > 0 ? width() : listWidth) - iconSize - 2 * spacing - name->sizeHint().width();
        if (b.isProcess() && detail->sizeHint().width() <= room)
            layOutProcess(line, icon, name, detail);
        else
            layOutNote(line, icon, name, detail);
        m_layout->addWidget(line);
        line->show(); // else it shows a turn later, and the window is fitted without it
    }
    return true;
}
