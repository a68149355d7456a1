// systemd's environment listings as Ollama's store lookup reads them, and the quoting decoder
// under them: any input read as a listing, and any input as a value, quoted both ways systemd
// quotes, must come back as it was.
#include "Fuzz.h"
#include "platform/SystemdQuoting.h"

namespace {

// A character systemd writes as an escape inside quotes: a control character as \ooo.
QString octal(QChar c) {
    return QStringLiteral("\\%1").arg(uint(c.unicode()), 3, 8, QLatin1Char('0'));
}

// `systemctl show-environment`'s form of a value that needs quoting.
QString dollarQuoted(const QString& value) {
    QString out = QStringLiteral("$'");
    for (const QChar c : value) {
        if (c == u'\\' || c == u'\'')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += octal(c);
        else
            out += c;
    }
    return out + u'\'';
}

// `systemctl show`'s form of a list element that needs quoting.
QString doubleQuoted(const QString& value) {
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\' || c == u'`' || c == u'$')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += octal(c);
        else
            out += c;
    }
    return out + u'"';
}

const QString variable = QStringLiteral("OLLAMA_MODELS");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    // Whatever it is, a listing or a word list reads without a crash.
    SystemdQuoting::environmentValue(text, variable);
    SystemdQuoting::propertyEnvironmentValue(text, variable);
    SystemdQuoting::words(text);
    if (const auto value = SystemdQuoting::unquote(text))
        Fuzz::require(!value->contains(QChar(0)), "a decoded value holds no NUL");

    // As a value: what systemd prints decodes to what was printed.
    if (text.contains(QChar(0))) return 0; // no environment value holds one
    Fuzz::require(SystemdQuoting::unquote(dollarQuoted(text)) == text, "$'…' comes back whole");
    Fuzz::require(SystemdQuoting::unquote(doubleQuoted(text)) == text, "\"…\" comes back whole");
    const QString assignment = QStringLiteral("OLLAMA_MODELS=") + text;
    Fuzz::require(SystemdQuoting::words(doubleQuoted(assignment) + QStringLiteral(" HOME=/h")) ==
                      QStringList{assignment, QStringLiteral("HOME=/h")},
                  "a quoted word is one word");
    Fuzz::require(SystemdQuoting::environmentValue(
                      QStringLiteral("HOME=/h\nOLLAMA_MODELS=") + dollarQuoted(text), variable) ==
                      text,
                  "the listing gives the value as it was set");
    Fuzz::require(SystemdQuoting::propertyEnvironmentValue(
                      QStringLiteral("Environment=") + doubleQuoted(assignment), variable) == text,
                  "the service property gives the value as it was set");
    return 0;
}
