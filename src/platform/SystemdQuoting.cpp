#include "SystemdQuoting.h"

namespace {

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t';
}

int digitValue(char32_t c, int base) {
    int value = -1;
    if (c >= U'0' && c <= U'9') value = int(c - U'0');
    if (c >= U'a' && c <= U'f') value = int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') value = int(c - U'A') + 10;
    return value < base ? value : -1;
}

// Reads quoted words into UTF-8 bytes, so that byte escapes and literal text join up into one
// character where they spell one together.
class Decoder {
  public:
    explicit Decoder(QStringView text) : m_text(text.toUcs4()) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    void skipBlanks() {
        while (!atEnd() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    // From here to the end, or to the first blank outside quotes when stopAtBlank.
    std::optional<QString> word(bool stopAtBlank) {
        m_out.clear();
        while (!atEnd() && !(stopAtBlank && isBlank(m_text[m_pos]))) {
            if (!part(m_text[m_pos++])) return std::nullopt;
        }
        return QString::fromUtf8(m_out);
    }

  private:
    // One quoted or plain piece of a word, starting with c.
    bool part(char32_t c) {
        if (c == U'\'') return quoted(U'\'', false);
        if (c == U'"') return quoted(U'"', true);
        if (c == U'$' && !atEnd() && m_text[m_pos] == U'\'') {
            ++m_pos;
            return quoted(U'\'', true);
        }
        if (c == U'\\') return escape();
        return literal(c);
    }

    // After an opening quote, up to and past its closing one.
    bool quoted(char32_t close, bool escapes) {
        while (!atEnd()) {
            const char32_t c = m_text[m_pos++];
            if (c == close) return true;
            if (!(escapes && c == U'\\' ? escape() : literal(c))) return false;
        }
        return false;
    }

    // After a backslash.
    bool escape() {
        if (atEnd()) return false;
        const char32_t c = m_text[m_pos++];
        switch (c) {
        case U'a':
            return byte('\a');
        case U'b':
            return byte('\b');
        case U'e':
        case U'E':
            return byte('\x1b');
        case U'f':
            return byte('\f');
        case U'n':
            return byte('\n');
        case U'r':
            return byte('\r');
        case U't':
            return byte('\t');
        case U'v':
            return byte('\v');
        case U'\\':
        case U'\'':
        case U'"':
        case U'?':
        case U'$':
        case U'`':
            return byte(char(c));
        case U'x':
            return number(16, 2, true);
        case U'u':
            return number(16, 4, false);
        case U'U':
            return number(16, 8, false);
        default:
            if (digitValue(c, 8) < 0) return false;
            --m_pos;
            return number(8, 3, true);
        }
    }

    // Up to maxDigits digits: one byte, or one code point.
    bool number(int base, int maxDigits, bool isByte) {
        char32_t value = 0;
        int digits = 0;
        for (; digits < maxDigits && !atEnd(); ++digits, ++m_pos) {
            const int digit = digitValue(m_text[m_pos], base);
            if (digit < 0) break;
            value = value * char32_t(base) + char32_t(digit);
        }
        if (digits == 0) return false;
        if (isByte) return value <= 0xFF && byte(char(value));
        return literal(value);
    }

    bool byte(char b) {
        if (b == '\0') return false; // an environment value cannot hold one
        m_out.append(b);
        return true;
    }

    bool literal(char32_t c) {
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        m_out.append(QString::fromUcs4(&c, 1).toUtf8());
        return true;
    }

    QList<uint> m_text;
    qsizetype m_pos = 0;
    QByteArray m_out;
};

} // namespace

namespace SystemdQuoting {

std::optional<QString> unquote(QStringView text) {
    return Decoder(text).word(false);
}

std::optional<QStringList> words(QStringView text) {
    Decoder decoder(text);
    QStringList list;
    for (decoder.skipBlanks(); !decoder.atEnd(); decoder.skipBlanks()) {
        const std::optional<QString> word = decoder.word(true);
        if (!word) return std::nullopt;
        list << *word;
    }
    return list;
}

} // namespace SystemdQuoting

QString SystemdQuoting::environmentValue(const QString& listing, const QString& variable) {
    const QString assignment = variable + u'=';
    for (QStringView line : QStringView(listing).split(u'\n'))
        if (line.startsWith(assignment))
            return unquote(line.mid(assignment.size())).value_or(QString());
    return {};
}

QString SystemdQuoting::propertyEnvironmentValue(const QString& output, const QString& variable) {
    const QString property = QStringLiteral("Environment=");
    const QString assignment = variable + u'=';
    for (QStringView line : QStringView(output).split(u'\n')) {
        if (!line.startsWith(property)) continue;
        // Each assignment is one word, quoted as a whole where it needs it.
        for (const QString& item : words(line.mid(property.size())).value_or(QStringList()))
            if (item.startsWith(assignment)) return item.mid(assignment.size());
    }
    return {};
}
