#include "PropertyList.h"

#include <QDateTime>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <plist/plist.h>
#include <vector>

namespace {

// Property-list dates count from 2001-01-01.
constexpr qint64 referenceDateSeconds = 978307200;

QVariant toVariant(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString value = QString::fromUtf8(text);
        free(text);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant::fromValue<qulonglong>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray value(bytes, qsizetype(length));
        free(bytes);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        return QDateTime::fromSecsSinceEpoch(referenceDateSeconds + seconds, Qt::UTC)
            .addMSecs(micros / 1000);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list << toVariant(plist_array_get_item(node, i));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

std::optional<QVariantMap> parseXml(const QByteArray& bytes) {
    // XML has no NUL character; libplist keeps one inside a string and then aborts reading it.
    if (bytes.contains('\0') || bytes.size() > qsizetype(std::numeric_limits<uint32_t>::max()))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root) return std::nullopt;
    std::optional<QVariantMap> result;
    if (plist_get_node_type(root) == PLIST_DICT) result = toVariant(root).toMap();
    plist_free(root);
    return result;
}

// The binary form ("bplist00"), read here rather than by libplist: libplist's reader accepts
// strings that its own getters then abort on (UTF-16 with a NUL in it), and trusts offsets and
// lengths. Every offset, length and reference is checked against the input, nesting stops at a
// fixed depth, and a collection is read at most once (writers never share one), so the work is
// bounded by the input's size and a reference cycle is an error.
class BinaryReader {
  public:
    explicit BinaryReader(QByteArrayView bytes) : m_bytes(bytes) {}

    std::optional<QVariantMap> dictionary() {
        constexpr qsizetype header = 8, trailer = 32;
        if (m_bytes.size() < header + trailer || !m_bytes.startsWith("bplist00"))
            return std::nullopt;
        const qsizetype at = m_bytes.size() - trailer;
        m_offsetSize = quint8(m_bytes[at + 6]);
        m_refSize = quint8(m_bytes[at + 7]);
        const auto count = number(at + 8, 8, m_bytes.size());
        const auto top = number(at + 16, 8, m_bytes.size());
        const auto table = number(at + 24, 8, m_bytes.size());
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || !count ||
            !top || !table || *table < quint64(header) || *table > quint64(at))
            return std::nullopt;
        m_end = qsizetype(*table);
        // The offset table lies between the objects and the trailer.
        if (*count == 0 || *count > quint64(at - m_end) / m_offsetSize || *top >= *count)
            return std::nullopt;
        m_count = *count;
        m_read.assign(m_count, false);
        const auto root = object(*top, 0);
        if (!root || root->typeId() != QMetaType::QVariantMap) return std::nullopt;
        return root->toMap();
    }

  private:
    static constexpr int maxDepth = 256;

    // A big-endian unsigned number of width bytes at at, all of it before end.
    std::optional<quint64> number(qsizetype at, int width, qsizetype end) const {
        if (at < 0 || width < 1 || width > 8 || at > end - width) return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | quint8(m_bytes[at + i]);
        return value;
    }

    // How many items (bytes, characters, references) a collection, string or data has, and where
    // they start.
    struct Extent {
        quint64 count = 0;
        qsizetype start = 0;
    };
    // The extent of the object whose marker is at at: the count is the marker's low half, or an
    // integer object after the marker when that is 0xF.
    std::optional<Extent> extent(qsizetype at) const {
        const int low = quint8(m_bytes[at]) & 0xF;
        if (low != 0xF) return Extent{quint64(low), at + 1};
        if (at + 1 >= m_end) return std::nullopt;
        const quint8 marker = quint8(m_bytes[at + 1]);
        if ((marker & 0xF0) != 0x10 || (marker & 0xF) > 3) return std::nullopt;
        const int width = 1 << (marker & 0xF);
        const auto n = number(at + 2, width, m_end);
        if (!n) return std::nullopt;
        return Extent{*n, at + 2 + width};
    }

    std::optional<QVariant> object(quint64 index, int depth) {
        if (index >= m_count || depth > maxDepth) return std::nullopt;
        const auto offset =
            number(m_end + qsizetype(index) * m_offsetSize, m_offsetSize, m_bytes.size() - 32);
        if (!offset || *offset < 8 || *offset >= quint64(m_end)) return std::nullopt;
        const qsizetype at = qsizetype(*offset);
        const quint8 marker = quint8(m_bytes[at]);
        const int low = marker & 0xF;
        switch (marker >> 4) {
        case 0x0:
            if (low == 0x8 || low == 0x9) return QVariant(low == 0x9);
            if (low == 0x0 || low == 0xF) return QVariant(); // null and fill
            return std::nullopt;
        case 0x1: {
            if (low > 4) return std::nullopt;
            // A 16-byte integer keeps its low 8 bytes, as libplist does.
            const int width = 1 << low;
            if (at + 1 + width > m_end) return std::nullopt;
            const auto value =
                number(at + 1 + width - std::min(width, 8), std::min(width, 8), m_end);
            return QVariant::fromValue<qulonglong>(value.value_or(0));
        }
        case 0x2:
            if (low != 2 && low != 3) return std::nullopt;
            return real(at + 1, 1 << low);
        case 0x3: {
            const auto seconds = low == 3 ? real(at + 1, 8) : std::nullopt;
            if (!seconds) return std::nullopt;
            return date(seconds->toDouble());
        }
        case 0x4:
        case 0x5:
        case 0x6:
            return scalarRun(at, marker >> 4);
        case 0x8: // a keyed archive's UID: no value of ours
            if (at + 2 + low > m_end) return std::nullopt;
            return QVariant();
        case 0xA:
        case 0xC: // a set reads as an array
        case 0xD:
            return collection(index, at, marker >> 4 == 0xD, depth);
        default:
            return std::nullopt;
        }
    }

    std::optional<QVariant> real(qsizetype at, int width) const {
        const auto bits = number(at, width, m_end);
        if (!bits) return std::nullopt;
        if (width == 4) {
            const quint32 narrow = quint32(*bits);
            float value = 0;
            std::memcpy(&value, &narrow, sizeof value);
            return double(value);
        }
        double value = 0;
        std::memcpy(&value, &*bits, sizeof value);
        return value;
    }

    static std::optional<QVariant> date(double seconds) {
        // Beyond a million years either way no calendar of ours holds it.
        if (!std::isfinite(seconds) || std::abs(seconds) > 3.2e13) return std::nullopt;
        const auto millis = qint64(std::round(seconds * 1000));
        return QDateTime::fromMSecsSinceEpoch(referenceDateSeconds * 1000 + millis, Qt::UTC);
    }

    // Data (0x4), single-byte text (0x5) or UTF-16 text (0x6).
    std::optional<QVariant> scalarRun(qsizetype at, int kind) const {
        const auto e = extent(at);
        if (!e) return std::nullopt;
        const auto [count, start] = *e;
        const quint64 unit = kind == 0x6 ? 2 : 1;
        if (count > quint64(m_end - start) / unit) return std::nullopt;
        const char* bytes = m_bytes.data() + start;
        if (kind == 0x4) return QByteArray(bytes, qsizetype(count));
        // Text with a NUL in it, which the XML form cannot carry either, is malformed.
        QString text;
        if (kind == 0x5) {
            text = QString::fromUtf8(bytes, qsizetype(count));
        } else {
            text.resize(qsizetype(count));
            for (qsizetype i = 0; i < qsizetype(count); ++i)
                text[i] = QChar(qFromBigEndian<quint16>(bytes + 2 * i));
        }
        if (text.contains(QChar(0))) return std::nullopt;
        return text;
    }

    std::optional<QVariant> collection(quint64 index, qsizetype at, bool isDictionary, int depth) {
        if (m_read[index]) return std::nullopt;
        m_read[index] = true;
        const auto e = extent(at);
        if (!e) return std::nullopt;
        const quint64 count = e->count;
        const qsizetype start = e->start;
        const quint64 refs = isDictionary ? 2 : 1;
        if (count > quint64(m_end - start) / m_refSize / refs) return std::nullopt;
        const auto item = [&](quint64 i) -> std::optional<QVariant> {
            const auto ref = number(start + qsizetype(i) * m_refSize, m_refSize, m_end);
            if (!ref) return std::nullopt;
            return object(*ref, depth + 1);
        };
        if (!isDictionary) {
            QVariantList list;
            for (quint64 i = 0; i < count; ++i) {
                const auto value = item(i);
                if (!value) return std::nullopt;
                list << *value;
            }
            return list;
        }
        QVariantMap map;
        for (quint64 i = 0; i < count; ++i) {
            const auto key = item(i);
            if (!key || key->typeId() != QMetaType::QString) return std::nullopt;
            const auto value = item(count + i);
            if (!value) return std::nullopt;
            map.insert(key->toString(), *value);
        }
        return map;
    }

    QByteArrayView m_bytes;
    qsizetype m_end = 0; // where the objects end and the offset table begins
    quint64 m_count = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    std::vector<bool> m_read; // collections already read
};

} // namespace

std::optional<QVariantMap> PropertyList::parseDictionary(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    if (bytes.startsWith("bplist")) return BinaryReader(bytes).dictionary();
    return parseXml(bytes);
}
