#pragma once

#include <QMap>
#include <QStringList>

struct MissedDocuments;

// The documents an application held on the drive when it was quit, to reopen it with.
namespace ReopenFiles {

// How many documents one application is reopened with at most.
inline constexpr qsizetype limit = 16;

// The paths under the mount point that a user would call documents (nothing below a hidden
// folder, no hidden file), each once, at most limit of them.
QStringList onDrive(const QStringList& held, const QString& mountPoint);
// The first list followed by what the second adds, at most limit in all.
QStringList merged(const QStringList& first, const QStringList& second);
// The files of each path that is still pending, at most limit each; the rest is forgotten.
QMap<QString, QStringList> ofPending(const QMap<QString, QStringList>& files,
                                     const QStringList& pending);
// What a failed start was to open, for the user: "Calc with budget.ods, plan.ods", or the
// opener alone when it was given no documents.
QString describe(const MissedDocuments& missed);

} // namespace ReopenFiles
