#include "SettingValues.h"

#include <algorithm>

std::optional<QString> SettingValues::text(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return std::nullopt;
    }
}

bool SettingValues::boolean(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        // Text files keep no types: "true" comes back as text.
        const QString t = value.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("yes")) return true;
        bool isNumber = false;
        const double n = t.toDouble(&isNumber);
        return isNumber && n != 0;
    }
    default:
        return false;
    }
}

QStringList SettingValues::textList(const QVariant& value) {
    QStringList list;
    // A one-element list comes back from a text settings file as plain text.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QStringList) {
        list = value.toStringList();
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList()) {
            if (item.typeId() != QMetaType::QString) return {};
            list << item.toString();
        }
    }
    // The list holds absolute paths: other text ("5" typed in by hand) is no list.
    const auto isPath = [](const QString& item) { return item.startsWith(u'/'); };
    return std::all_of(list.begin(), list.end(), isPath) ? list : QStringList();
}

QMap<QString, QStringList> SettingValues::pathLists(const QVariant& value) {
    QMap<QString, QStringList> lists;
    if (value.typeId() != QMetaType::QVariantMap) return lists;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QStringList paths = textList(it.value());
        if (it.key().startsWith(u'/') && !paths.isEmpty()) lists.insert(it.key(), paths);
    }
    return lists;
}
