#include "BusctlJson.h"

#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The length of the first complete type of a signature.
qsizetype completeTypeLength(QStringView signature) {
    if (signature.isEmpty()) return 0;
    if (signature.front() == u'a') return 1 + completeTypeLength(signature.sliced(1));
    if (signature.front() != u'(' && signature.front() != u'{') return 1;
    int depth = 0;
    for (qsizetype i = 0; i < signature.size(); ++i) {
        if (signature[i] == u'(' || signature[i] == u'{') ++depth;
        if (signature[i] == u')' || signature[i] == u'}') --depth;
        if (depth == 0) return i + 1;
    }
    return signature.size();
}

// The complete types one after the other: the members of a structure or a dictionary entry.
QList<QStringView> completeTypes(QStringView signature) {
    QList<QStringView> types;
    while (!signature.isEmpty()) {
        const qsizetype n = completeTypeLength(signature);
        types << signature.first(n);
        signature = signature.sliced(n);
    }
    return types;
}

QVariant decoded(const QJsonValue& data, QStringView type);

QVariant array(const QJsonArray& items, QStringView element) {
    if (element == u"y") {
        QByteArray bytes;
        for (const QJsonValue& b : items)
            bytes += char(b.toInt());
        return bytes;
    }
    if (element == u"s") {
        QStringList texts;
        for (const QJsonValue& s : items)
            texts << s.toString();
        return texts;
    }
    if (element == u"o") {
        QList<QDBusObjectPath> paths;
        for (const QJsonValue& p : items)
            paths << QDBusObjectPath(p.toString());
        return QVariant::fromValue(paths);
    }
    if (element == u"ay") {
        QByteArrayList list;
        for (const QJsonValue& bytes : items)
            list << decoded(bytes, element).toByteArray();
        return QVariant::fromValue(list);
    }
    QVariantList list;
    for (const QJsonValue& item : items)
        list << decoded(item, element);
    return list;
}

// busctl writes a dictionary as a JSON object, its keys as text.
QVariant dictionary(const QJsonObject& entries, QStringView valueType) {
    QVariantMap map;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        map.insert(it.key(), decoded(it.value(), valueType));
    return map;
}

QVariant decoded(const QJsonValue& data, QStringView type) {
    if (type.startsWith(u"a{"))
        return dictionary(data.toObject(), completeTypes(type.sliced(2).chopped(1)).value(1));
    if (type.startsWith(u'a')) return array(data.toArray(), type.sliced(1));
    if (type.startsWith(u'(')) {
        const QList<QStringView> members = completeTypes(type.sliced(1).chopped(1));
        QVariantList values;
        for (qsizetype i = 0; i < members.size(); ++i)
            values << decoded(data.toArray().at(i), members[i]);
        return values;
    }
    const QJsonObject variant = data.toObject();
    switch (type.front().unicode()) {
    case 'v':
        return QVariant::fromValue(
            QDBusVariant(decoded(variant.value("data"), variant.value("type").toString())));
    case 'b':
        return data.toBool();
    case 'y':
        return QVariant::fromValue(uchar(data.toInt()));
    case 'n':
    case 'i':
        return data.toInt();
    case 'q':
    case 'u':
        return uint(data.toInteger());
    case 'x':
        return qlonglong(data.toInteger());
    case 't':
        return qulonglong(data.toInteger());
    case 'd':
        return data.toDouble();
    case 'o':
        return QVariant::fromValue(QDBusObjectPath(data.toString()));
    case 'g':
        return QVariant::fromValue(QDBusSignature(data.toString()));
    default:
        return data.toString();
    }
}

} // namespace

UDisks2::ManagedObjects BusctlJson::recordedObjects(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonObject reply = QJsonDocument::fromJson(file.readAll()).object();
    if (reply.value("type") != QLatin1String("a{oa{sa{sv}}}")) return {};
    UDisks2::ManagedObjects objects;
    const QJsonObject paths = reply.value("data").toArray().at(0).toObject();
    for (auto object = paths.begin(); object != paths.end(); ++object) {
        UDisks2::Interfaces interfaces;
        const QJsonObject byName = object.value().toObject();
        for (auto interface = byName.begin(); interface != byName.end(); ++interface) {
            QVariantMap properties;
            const QJsonObject values = interface.value().toObject();
            // a{sv}: each value is a variant, which a decoded map holds unwrapped.
            for (auto p = values.begin(); p != values.end(); ++p)
                properties.insert(p.key(), decoded(p.value().toObject().value("data"),
                                                   p.value().toObject().value("type").toString()));
            interfaces.insert(interface.key(), properties);
        }
        objects.insert(QDBusObjectPath(object.key()), interfaces);
    }
    return objects;
}
