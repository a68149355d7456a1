#include "Output.h"

#include <QList>
#include <cstdio>

namespace {

bool changesDirection(uint c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const uint c : text.toUcs4()) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            shown += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else if (changesDirection(c))
            shown += QStringLiteral("\\u{%1}").arg(c, 4, 16, QLatin1Char('0'));
        else
            shown += QChar::fromUcs4(c);
    }
    return shown;
}

namespace {

void writeLine(const QString& line, FILE* stream) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void printLine(const QString& line) {
    writeLine(printable(line), stdout);
}

void printError(const QString& line) {
    writeLine(printable(line), stderr);
}

void printText(const QString& text) {
    writeLine(text, stdout);
}
