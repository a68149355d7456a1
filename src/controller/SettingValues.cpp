#include "SettingValues.h"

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
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    // A one-element list comes back from a text settings file as plain text.
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty() ? QStringList() : QStringList{value.toString()};
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& item : value.toList()) {
            if (item.typeId() != QMetaType::QString) return {};
            list << item.toString();
        }
        return list;
    }
    return {};
}
