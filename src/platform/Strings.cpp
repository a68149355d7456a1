#include "Strings.h"

#include <QCoreApplication>
#include <QTranslator>
#include <algorithm>
#include <limits>

void Strings::install(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral(":/i18n/tarnwick_en.qm")))
        app.installTranslator(translator);
}

QString Strings::text(const char* key) {
    return qtTrId(key);
}

QString Strings::format(const char* key, const QString& first) {
    return qtTrId(key).arg(first);
}

QString Strings::format(const char* key, const QString& first, const QString& second) {
    return qtTrId(key).arg(first, second);
}

QString Strings::count(const char* key, qint64 n) {
    // qtTrId's plural selection takes an int; no real count comes near its limit.
    return qtTrId(key, static_cast<int>(std::min<qint64>(n, std::numeric_limits<int>::max())));
}
