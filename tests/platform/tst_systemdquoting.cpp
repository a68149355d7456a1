// systemd's quoting of environment values undone: `systemctl show-environment` values and the
// words of `systemctl show --property=Environment`.
#include "platform/SystemdQuoting.h"

#include <QtTest>

class TestSystemdQuoting : public QObject {
    Q_OBJECT
  private slots:
    void values_data() {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<std::optional<QString>>("value"); // nothing: malformed
        const std::optional<QString> malformed;
        auto row = [](const char* name, const QString& printed, std::optional<QString> value) {
            QTest::newRow(name) << printed << value;
        };
        row("plain", "/media/me/models", "/media/me/models");
        row("plain with a space, as before systemd 247", "/media/me/My Passport",
            "/media/me/My Passport");
        row("a space", "$'/media/me/My Passport/models'", "/media/me/My Passport/models");
        row("quotes", "$'Bob\\'s \\\"drive\\\"'", "Bob's \"drive\"");
        row("backslashes", "$'C:\\\\models\\\\x'", "C:\\models\\x");
        row("control characters", "$'a\\tb\\nc\\rd\\ae\\bf\\fg\\vh\\Ei'",
            "a\tb\nc\rd\ae\bf\fg\vh\x1bi");
        row("hexadecimal and octal bytes", "$'\\x41\\102\\7\\x9'", "AB\a\t");
        row("bytes that spell UTF-8 together", "$'caf\\303\\251 \\xc3\\xa9'",
            QString::fromUtf8("café é"));
        row("code points", "$'\\u00e9t\\u00E9 \\U0001F600 \\u20'",
            QString::fromUtf8("été \xF0\x9F\x98\x80  "));
        row("non-ASCII as it is", QString::fromUtf8("$'/media/ü/Ğ drive'"),
            QString::fromUtf8("/media/ü/Ğ drive"));
        row("a byte that is not UTF-8", "$'/m/x\\377y'", QString::fromUtf8("/m/x\xEF\xBF\xBDy"));
        row("double quotes", "\"say \\\"hi\\\" \\$HOME \\`id\\` \\\\ it's\"",
            "say \"hi\" $HOME `id` \\ it's");
        row("double quotes with a control escape", "\"a\\tb\"", "a\tb");
        row("single quotes keep everything", "'\\n $x \"y\"'", "\\n $x \"y\"");
        row("pieces side by side", "$'a b'\"c d\"'e f'g", "a bc de fg");
        row("empty quotes", "''", "");
        row("nothing", "", "");
        row("a dollar that starts nothing", "/srv/$x", "/srv/$x");
        row("unclosed $'", "$'/media/me/My Passport", malformed);
        row("unclosed \"", "\"/media/me", malformed);
        row("unclosed '", "'/media/me", malformed);
        row("escaped closing quote only", "$'abc\\'", malformed);
        row("unknown escape", "$'a\\qb'", malformed);
        row("escape at the end", "abc\\", malformed);
        row("\\x without digits", "$'\\xZZ'", malformed);
        row("\\u without digits", "$'\\u'", malformed);
        row("NUL by octal", "$'nul\\0here'", malformed);
        row("NUL by hexadecimal", "$'\\x00'", malformed);
        row("NUL by code point", "$'\\u0000'", malformed);
        row("a surrogate", "$'\\ud800'", malformed);
        row("beyond Unicode", "$'\\U00110000'", malformed);
        row("octal beyond a byte", "$'\\400'", malformed);
    }
    void values() {
        QFETCH(QString, printed);
        QFETCH(std::optional<QString>, value);
        QCOMPARE(SystemdQuoting::unquote(printed), value);
    }

    void words_data() {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<std::optional<QStringList>>("words");
        QTest::newRow("quoted as a whole")
            << "\"OLLAMA_MODELS=/media/me/My Passport/models\" HOME=/root"
            << std::optional(
                   QStringList{"OLLAMA_MODELS=/media/me/My Passport/models", "HOME=/root"});
        QTest::newRow("escapes") << "\"A=x\\\\y\" \"B=\\$z\\\"\" 'C=a b'"
                                 << std::optional(QStringList{"A=x\\y", "B=$z\"", "C=a b"});
        QTest::newRow("blanks around and between")
            << " A=1  \tB=2 " << std::optional(QStringList{"A=1", "B=2"});
        QTest::newRow("an empty word")
            << "A=1 \"\" B=2" << std::optional(QStringList{"A=1", "", "B=2"});
        QTest::newRow("none") << "" << std::optional(QStringList{});
        QTest::newRow("one malformed") << "A=1 \"B=unclosed C=3" << std::optional<QStringList>();
    }
    void words() {
        QFETCH(QString, printed);
        QFETCH(std::optional<QStringList>, words);
        QCOMPARE(SystemdQuoting::words(printed), words);
    }
};

QTEST_GUILESS_MAIN(TestSystemdQuoting)
#include "tst_systemdquoting.moc"
