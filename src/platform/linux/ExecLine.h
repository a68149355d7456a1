#pragma once

#include <QList>
#include <QStringList>
#include <optional>

// The Exec line of a desktop entry: split as its quoting says, its field codes expanded.
namespace ExecLine {

// One argument as written, quoting undone; quoted when any of it stood in double quotes.
struct Argument {
    QString text;
    bool quoted = false;
    bool operator==(const Argument&) const = default;
};

// The arguments of a line, program first; nothing when a quote is left open.
std::optional<QList<Argument>> split(const QString& exec);

// What the field codes stand for.
struct Fields {
    QStringList files; // %f %F %u %U: local files, as absolute paths
    QString name;      // %c: the entry's translated name
    QString icon;      // %i: its Icon value
    QString location;  // %k: the entry file
};

// The command lines to start, program first, one per start; or why the line cannot be used.
struct Commands {
    QList<QStringList> starts;
    QList<QStringList> files; // the files each start is given, in the same order
    QString error;            // a sentence for the user; set exactly when starts is empty
};

// %F and %U pass every file to one start, %f and %u one start per file (each takes a single
// one); a line without a file code ignores the files.
Commands expand(const QString& exec, const Fields& fields);

// Whether the line has a file code, so that it can be given documents to open.
bool takesFiles(const QString& exec);

} // namespace ExecLine
