#pragma once

#include "platform/RecentDocuments.h"

#include <functional>

// KDE's record of recently used documents: one link per document in a folder (RecentDocuments in
// the data home), naming the document and the desktop id of the application that last opened it
// (X-KDE-LastOpenedWith); the link's modification time is when it did.
namespace KdeRecentDocuments {

// The program file name of the application with that desktop id.
using ProgramOf = std::function<QString(const QString& desktopId)>;

// The uses of local documents the folder's links record.
QList<RecentDocuments::Use> read(const QString& folder, const ProgramOf& programOf);

} // namespace KdeRecentDocuments
