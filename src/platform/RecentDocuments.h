#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

// The desktop's record of recently used documents (XDG recently-used.xbel, written by GTK, GNOME
// and Xfce applications): which program last had which document open, and when. An editor that
// reads a document and closes it holds nothing on the drive, yet may have unsaved changes to it.
namespace RecentDocuments {

// One program's use of one local document.
struct Use {
    QString path;
    QString program;    // the file name of the program its exec line runs ("mousepad")
    QDateTime modified; // when that program last registered the document
    bool operator==(const Use&) const = default;
};

// A running program.
struct Running {
    int pid = 0;
    QString program;   // the file name of its program
    QDateTime started; // never later than the real start, so no use since then is missed
};

// The local documents of a record, each with every program that used it.
QList<Use> parse(const QByteArray& xbel);
// The uses of documents under a folder.
QList<Use> under(const QList<Use>& uses, const QString& folder);
// For each running program, the documents under mountPoint that it used after it started, in
// the record's order; programs that used none are left out. The running programs are asked for
// only when some document is under mountPoint: finding them means reading every process.
QHash<int, QStringList> openedSinceStart(const QList<Use>& uses,
                                         const std::function<QList<Running>()>& running,
                                         const QString& mountPoint);

} // namespace RecentDocuments
