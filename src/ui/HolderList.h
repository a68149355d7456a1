#pragma once

#include "controller/BlockerRow.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

// The processes that hold the drive, one row each: the program's own icon, its name with the
// process id and what it holds; then a note naming the applications that cannot be asked to quit.
// The rows are built anew only when they say something new, so a refresh that finds the same
// holders leaves every row where it was.
class HolderList : public QWidget {
    Q_OBJECT
  public:
    explicit HolderList(QWidget* parent = nullptr);

    // Rows that say the same of processes of one program, in the order of their first; every
    // other row alone.
    static QList<QList<BlockerRow>> groups(const QList<BlockerRow>& rows);

    // Shows rows; true when the row widgets were built anew.
    bool setRows(const QList<BlockerRow>& rows);
    const QList<BlockerRow>& rows() const { return m_rows; }
    // How often the row widgets have been built.
    int builds() const { return m_builds; }

    // The picture a row shows: the application's own icon, else the generic symbol.
    static QPixmap picture(const BlockerRow& row, const QColor& symbolColor, int size);
    // "name (pid)", the name elided so that the whole fits width; a row that is no process, its
    // name alone, to be wrapped.
    static QString title(const BlockerRow& row, const QFontMetrics& metrics, int width);
    // A group's line: "sleep ×30", the name elided to fit; a group of one, its title.
    static QString title(const QList<BlockerRow>& group, const QFontMetrics& metrics, int width);
    // The full name, the process (or for a row that is none, its detail) and what it holds,
    // escaped: names come from outside.
    static QString toolTip(const BlockerRow& row);
    // A group's: the name, every process id, what one of them holds.
    static QString toolTip(const QList<BlockerRow>& group);

  private:
    // A process: icon, name and detail on one line. A note (a device, something unseen, a
    // failed scan): its detail says what to do, under the name.
    static void layOutProcess(QWidget* line, QLabel* icon, QLabel* name, QLabel* detail);
    static void layOutNote(QWidget* line, QLabel* icon, QLabel* name, QLabel* detail);

    QVBoxLayout* m_layout;
    QList<BlockerRow> m_rows;
    int m_builds = 0;
};
