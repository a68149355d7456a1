#pragma once

#include <QString>

class QCoreApplication;

// User-visible texts, looked up by key in the compiled-in string table.
namespace Strings {

// Loads the string table into the application; call once after it exists.
void install(QCoreApplication& app);

QString text(const char* key);
// A key whose text takes one or two arguments (%1, %2).
QString format(const char* key, const QString& first);
QString format(const char* key, const QString& first, const QString& second);
// A key whose text takes a count (%n, with plural forms).
QString count(const char* key, qint64 n);

} // namespace Strings
