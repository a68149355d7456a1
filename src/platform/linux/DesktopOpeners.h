#pragma once

#include "DesktopEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QMimeDatabase;

// Which entry of an application opens each of its documents: one process of an office suite may
// have held a text and a spreadsheet, and the text's entry declares no spreadsheets.
namespace DesktopOpeners {

struct Opener {
    QString path;
    DesktopEntry entry;
};

// One launch: an entry and the documents it is given.
struct Launch {
    QString path;
    QStringList documents;
    bool operator==(const Launch&) const = default;
};

// Each document to the entry that takes its type best: by that very type before as a kind of
// what the entry lists (a type it inherits from, a wildcard such as "image/*"). The remembered
// entry when none takes it better (it takes any type as a kind when it lists none, and is given
// what no entry takes, which it may still open); among the others those shown in menus first.
// An entry takes documents only when its Exec takes files. The launches by entry, the
// remembered one first, the others in the order of their first documents; without documents,
// the remembered entry alone. others is asked at most once, and only when the remembered entry
// does not take a document by its very type.
QList<Launch> plan(const Opener& remembered, const std::function<QList<Opener>()>& others,
                   const QStringList& documents, const QMimeDatabase& types);

} // namespace DesktopOpeners
