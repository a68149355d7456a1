// What the command line prints of names and labels from outside: nothing in them reaches the
// terminal as a control, starts a line of its own or turns the text around.
#include "app/Output.h"

#include <QtTest>

class TestOutput : public QObject {
    Q_OBJECT
  private slots:
    void printable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text stays") << "volume Fotos uuid 1 mount /media/me/Fotos"
                                          << "volume Fotos uuid 1 mount /media/me/Fotos";
        QTest::newRow("letters of every script stay")
            << "Café · 写真 · Ελληνικά · 🙂"
            << "Café · 写真 · Ελληνικά · 🙂";
        QTest::newRow("a newline cannot forge a line") << "Fotos\nvolume evil uuid x"
                                                       << "Fotos\\x0avolume evil uuid x";
        QTest::newRow("a title sequence") << "\x1b]0;pwned\x07"
                                          << "\\x1b]0;pwned\\x07";
        QTest::newRow("clearing the screen") << "a\x1b[2Jb"
                                             << "a\\x1b[2Jb";
        QTest::newRow("carriage return and tab") << "a\rb\tc"
                                                 << "a\\x0db\\x09c";
        QTest::newRow("delete and an 8-bit CSI") << QString("a") + QChar(0x7F) + QChar(0x9B) + "31m"
                                                 << "a\\x7f\\x9b31m";
        QTest::newRow("a right-to-left override") << QString("photo") + QChar(0x202E) + "gpj.exe"
                                                  << "photo\\u{202e}gpj.exe";
        QTest::newRow("isolates and marks")
            << QString(QChar(0x2067)) + "x" + QChar(0x2069) + QChar(0x200F) + QChar(0x061C)
            << "\\u{2067}x\\u{2069}\\u{200f}\\u{061c}";
    }
    void printable() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(::printable(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestOutput)
#include "tst_output.moc"
