// Stored settings as SettingValues reads them. The first byte chooses what the store handed
// back, the rest is its content.
#include "Fuzz.h"
#include "controller/SettingValues.h"

#include <QDateTime>
#include <cstring>

namespace {

template <typename T> T raw(QByteArrayView bytes) {
    T value{};
    std::memcpy(&value, bytes.data(), std::min(sizeof value, size_t(bytes.size())));
    return value;
}

QVariant scalar(char kind, QByteArrayView rest) {
    switch (quint8(kind) % 12) {
    case 0:
        return QString::fromUtf8(rest);
    case 1:
        return rest.toByteArray();
    case 2:
        return raw<int>(rest);
    case 3:
        return raw<qlonglong>(rest);
    case 4:
        return raw<uint>(rest);
    case 5:
        return raw<qulonglong>(rest);
    case 6:
        return raw<double>(rest);
    case 7:
        return !rest.isEmpty() && rest[0] != 0;
    case 8:
        return QString::fromUtf8(rest).split(QChar(0));
    case 9:
        return QDateTime::fromMSecsSinceEpoch(raw<qint64>(rest) % 1000000000000000, Qt::UTC);
    case 10: {
        // Any other built-in type, as "@Variant(…)" can bring in; its default value.
        const QMetaType type(raw<int>(rest) & 0xffff);
        return type.isValid() ? QVariant(type) : QVariant();
    }
    default:
        return {};
    }
}

// Items separated by NUL bytes, each with its own kind.
QVariant list(QByteArrayView rest, bool asMap) {
    QVariantList items;
    QVariantMap map;
    QString key;
    for (const QByteArray& item : rest.toByteArray().split('\0')) {
        const QVariant value =
            item.isEmpty() ? QVariant() : scalar(item[0], QByteArrayView(item).sliced(1));
        if (!asMap)
            items << value;
        else if (key.isNull())
            key = QString::fromUtf8(item);
        else
            map.insert(std::exchange(key, QString()), value);
    }
    return asMap ? QVariant(map) : QVariant(items);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = Fuzz::bytes(data, size);
    if (input.isEmpty()) return 0;
    const QByteArrayView rest = QByteArrayView(input).sliced(1);
    const quint8 kind = quint8(input[0]);
    const QVariant value = kind >= 0xF0 ? list(rest, kind & 1) : scalar(char(kind), rest);

    if (const auto text = SettingValues::text(value))
        Fuzz::require(*text == value.toString(), "text is the value's own text");
    if (value.typeId() == QMetaType::Bool)
        Fuzz::require(SettingValues::boolean(value) == value.toBool(), "a flag reads as itself");
    const QStringList paths = SettingValues::textList(value);
    for (const QString& path : paths)
        Fuzz::require(path.startsWith(u'/'), "a list holds absolute paths only");
    if (value.typeId() == QMetaType::QString)
        Fuzz::require(paths.isEmpty() || paths == QStringList{value.toString()},
                      "plain text is a one-element list");
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QString &&
        value.typeId() != QMetaType::QVariantList)
        Fuzz::require(paths.isEmpty(), "other types read as no list");
    const QMap<QString, QStringList> lists = SettingValues::pathLists(value);
    for (auto it = lists.begin(); it != lists.end(); ++it)
        Fuzz::require(it.key().startsWith(u'/') && !it.value().isEmpty(),
                      "lists of paths are keyed by absolute paths");
    if (value.typeId() != QMetaType::QVariantMap)
        Fuzz::require(lists.isEmpty(), "only a map holds lists by path");
    return 0;
}
