#include "platform/macos/PropertyList.h"

#include <QtTest>
#include <plist/plist.h>

class TestPropertyList : public QObject {
    Q_OBJECT

    static QByteArray xmlPlist(const QByteArray& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
               "PLIST "
               "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
               "version=\"1.0\">" +
               body + "</plist>\n";
    }
    static QByteArray bigEndian(quint64 value, int width) {
        QByteArray out;
        for (int i = width - 1; i >= 0; --i)
            out += char(value >> (8 * i) & 0xff);
        return out;
    }
    // A binary property list of the objects given, in order, the first one at the top; offsets
    // and references of one byte unless told.
    static QByteArray bplist(const QList<QByteArray>& objects, int refSize = 1) {
        QByteArray out = "bplist00";
        QList<qsizetype> offsets;
        for (const QByteArray& object : objects) {
            offsets << out.size();
            out += object;
        }
        const qsizetype table = out.size();
        const int offsetSize = table > 0xff ? 2 : 1;
        for (const qsizetype at : offsets)
            out += bigEndian(quint64(at), offsetSize);
        return out + QByteArray(6, 0) + char(offsetSize) + char(refSize) +
               bigEndian(quint64(objects.size()), 8) + bigEndian(0, 8) +
               bigEndian(quint64(table), 8);
    }
    // {"v": the second object}, the objects after it referred to from there as 3, 4 …
    static QByteArray bplistOf(const QList<QByteArray>& value) {
        return bplist(QList<QByteArray>{QByteArray::fromHex("d10102"), "Qv"} + value);
    }
    // bytes with the trailer's field at its offset from the end replaced.
    static QByteArray patched(QByteArray bytes, int fromEnd, const QByteArray& field) {
        return bytes.replace(bytes.size() - fromEnd, field.size(), field);
    }

  private slots:
    void binaryAndXmlFormsReadAlike() {
        // Every type the writer has, in both of its forms.
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "ascii", plist_new_string("/Volumes/My Disk"));
        plist_dict_set_item(dict, "utf16", plist_new_string("Daten ✓ 😀"));
        plist_dict_set_item(dict, "long", plist_new_string("a name longer than fifteen"));
        plist_dict_set_item(dict, "empty", plist_new_string(""));
        plist_dict_set_item(dict, "small", plist_new_uint(7));
        plist_dict_set_item(dict, "large", plist_new_uint(1000204886016ULL));
        plist_dict_set_item(dict, "yes", plist_new_bool(1));
        plist_dict_set_item(dict, "no", plist_new_bool(0));
        plist_dict_set_item(dict, "real", plist_new_real(0.25));
        plist_dict_set_item(dict, "date", plist_new_date(731000000, 0));
        plist_dict_set_item(dict, "data", plist_new_data("\0\1\xff", 3));
        plist_t array = plist_new_array();
        for (int i = 0; i < 20; ++i) // more than a marker's low half can count
            plist_array_append_item(array, plist_new_uint(uint64_t(i)));
        plist_t inner = plist_new_dict();
        plist_dict_set_item(inner, "Content", plist_new_string("Apple_APFS"));
        plist_array_append_item(array, inner);
        plist_dict_set_item(dict, "array", array);
        char* bin = nullptr;
        char* xml = nullptr;
        uint32_t binLength = 0, xmlLength = 0;
        plist_to_bin(dict, &bin, &binLength);
        plist_to_xml(dict, &xml, &xmlLength);
        plist_free(dict);
        const auto fromBinary = PropertyList::parseDictionary(QByteArray(bin, binLength));
        const auto fromXml = PropertyList::parseDictionary(QByteArray(xml, xmlLength));
        free(bin);
        free(xml);
        QVERIFY(fromBinary && fromXml);
        QCOMPARE(*fromBinary, *fromXml);
        const QVariantMap& m = *fromBinary;
        QCOMPARE(m.size(), 12);
        QCOMPARE(m["utf16"].toString(), QString("Daten ✓ 😀"));
        QCOMPARE(m["long"].toString(), "a name longer than fifteen");
        QCOMPARE(m["large"], QVariant::fromValue<qulonglong>(1000204886016ULL));
        QCOMPARE(m["yes"], QVariant(true));
        QCOMPARE(m["real"], QVariant(0.25));
        QCOMPARE(m["date"].toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(15, 33, 20), Qt::UTC));
        QCOMPARE(m["data"].toByteArray(), QByteArray("\0\1\xff", 3));
        const QVariantList list = m["array"].toList();
        QCOMPARE(list.size(), 21);
        QCOMPARE(list[19], QVariant::fromValue<qulonglong>(19));
        QCOMPARE(list[20].toMap(), (QVariantMap{{"Content", "Apple_APFS"}}));
    }

    void binaryValues_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("UTF-16 with a surrogate pair")
            << bplistOf({QByteArray::fromHex("6300e4d83dde00")}) << QVariant(QString("ä😀"));
        QTest::newRow("text with its length after the marker")
            << bplistOf({"\x5f\x10\x10" + QByteArray(16, 'x')}) << QVariant(QString(16, 'x'));
        QTest::newRow("16-byte integer keeps its low half")
            << bplistOf({QByteArray::fromHex("14000000000000000100000000000000ff")})
            << QVariant::fromValue<qulonglong>(0xffULL);
        QTest::newRow("8-byte integer") << bplistOf({QByteArray::fromHex("13ffffffffffffffff")})
                                        << QVariant::fromValue<qulonglong>(~0ULL);
        QTest::newRow("float") << bplistOf({QByteArray::fromHex("223e800000")}) << QVariant(0.25);
        QTest::newRow("date with milliseconds")
            << bplistOf({QByteArray::fromHex("333ff4000000000000")}) // 1.25 s
            << QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 250), Qt::UTC));
        QTest::newRow("a set reads as an array")
            << bplistOf({QByteArray::fromHex("c103"), "Qx"}) << QVariant(QVariantList{"x"});
        QTest::newRow("a shared string") << bplistOf({QByteArray::fromHex("a3030403"), "Qx", "Qy"})
                                         << QVariant(QVariantList{"x", "y", "x"});
        QTest::newRow("UID") << bplistOf({QByteArray::fromHex("8105ff")}) << QVariant();
        QTest::newRow("data") << bplistOf({QByteArray::fromHex("430001ff")})
                              << QVariant(QByteArray::fromHex("0001ff"));
    }
    void binaryValues() {
        QFETCH(QByteArray, bytes);
        QFETCH(QVariant, value);
        const auto dict = PropertyList::parseDictionary(bytes);
        QVERIFY(dict);
        QCOMPARE(dict->keys(), QStringList{"v"});
        QCOMPARE(dict->value("v").typeId(), value.typeId());
        QCOMPARE(dict->value("v"), value);
    }

    void malformedListsGiveNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = bplistOf({"Qx"});
        QVERIFY(PropertyList::parseDictionary(good));
        // The trailer's fields, counted from the end: sizes at 26 and 25, object count at 24,
        // top object at 16, offset table at 8.
        QTest::newRow("UTF-16 text with a NUL")
            << QByteArray::fromHex("62706c6973743030d101025"
                                   "16b63006100000062080b0d00000000000001010000000000000003"
                                   "0000000000000000000000000000000014");
        QTest::newRow("UTF-16 key with a NUL") << QByteArray::fromHex(
            "62706c6973743030d1010262006b00005176080b10000000000000010100000000000000030000000000"
            "0000000000000000000012");
        QTest::newRow("text with a NUL") << bplistOf({QByteArray("\x53"
                                                                 "a\0b",
                                                                 4)});
        QTest::newRow("XML text with a NUL")
            << xmlPlist("<dict><key>k</key><string>a" + QByteArray(1, 0) + "b</string></dict>");
        QTest::newRow("another version") << QByteArray(good).replace(6, 2, "01");
        QTest::newRow("trailer only") << QByteArray("bplist00") + good.right(32);
        QTest::newRow("cut short") << good.chopped(1);
        QTest::newRow("offsets of no bytes") << patched(good, 26, QByteArray(1, 0));
        QTest::newRow("references of 9 bytes") << patched(good, 25, "\x09");
        QTest::newRow("no objects") << patched(good, 24, bigEndian(0, 8));
        QTest::newRow("more objects than offsets") << patched(good, 24, bigEndian(1ULL << 62, 8));
        QTest::newRow("top past the objects") << patched(good, 16, bigEndian(3, 8));
        QTest::newRow("offset table in the trailer") << patched(good, 8, bigEndian(good.size(), 8));
        QTest::newRow("offset table in the header") << patched(good, 8, bigEndian(4, 8));
        QTest::newRow("offset into the header") << patched(good, 35, "\x02");
        QTest::newRow("offset into the offset table") << patched(good, 35, "\x0f");
        QTest::newRow("reference past the objects")
            << bplist({QByteArray::fromHex("d10109"), "Qv"});
        QTest::newRow("text past the objects") << bplistOf({"\x5f\x10\xff"
                                                            "abc"});
        QTest::newRow("length that is no integer") << bplistOf({"\x5f\x20\x00\x00\x00\x03"
                                                                "abc"});
        QTest::newRow("length past every limit")
            << bplistOf({QByteArray::fromHex("4f13ffffffffffffffff") + "abc"});
        QTest::newRow("key that is no text")
            << bplist({QByteArray::fromHex("d10102"), "\x10\x05", "Qv"});
        QTest::newRow("array that holds itself") << bplistOf({QByteArray::fromHex("a102")});
        QTest::newRow("dictionary held twice")
            << bplist({QByteArray::fromHex("d20102030303"), "Qa", "Qb", QByteArray::fromHex("d0")});
        QTest::newRow("top that is an array") << bplist({QByteArray::fromHex("a0")});
        QTest::newRow("unknown marker") << bplistOf({"\x70"});
        QTest::newRow("integer of 32 bytes") << bplistOf({"\x15" + QByteArray(32, 1)});
        QTest::newRow("real of 2 bytes") << bplistOf({"\x21\x00\x00"});
        QTest::newRow("date that is no number")
            << bplistOf({QByteArray::fromHex("337ff8000000000000")});
        // 300 arrays, each in the one before, two-byte references.
        QList<QByteArray> nested{QByteArray::fromHex("d100010002"), "Qv"};
        for (int i = 2; i < 302; ++i)
            nested << QByteArray::fromHex("a1") + bigEndian(quint64(i + 1), 2);
        nested << QByteArray::fromHex("a0");
        QTest::newRow("nested too deep") << bplist(nested, 2);
    }
    void malformedListsGiveNothing() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(PropertyList::parseDictionary(bytes), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
