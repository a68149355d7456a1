#include "ExecLine.h"

#include "platform/Strings.h"

#include <algorithm>

namespace {

// A run of plain text, or one field code (its letter).
struct Piece {
    bool isCode = false;
    QChar code;
    QString text;
};

struct Parsed {
    QList<Piece> pieces;
    QString error;
};

bool isFileCode(QChar c) {
    return c == u'f' || c == u'F' || c == u'u' || c == u'U';
}

bool isDeprecated(QChar c) {
    return QStringLiteral("dDnNvm").contains(c);
}

QString codeName(QChar c) {
    return QStringLiteral("%") + c;
}

Parsed pieces(const QString& text) {
    Parsed parsed;
    const auto addText = [&parsed](const QString& t) {
        if (parsed.pieces.isEmpty() || parsed.pieces.last().isCode) parsed.pieces << Piece{};
        parsed.pieces.last().text += t;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            addText(text[i]);
            continue;
        }
        if (i + 1 == text.size()) {
            parsed.error = Strings::format("reason.execUnknownCode", QStringLiteral("%"));
            return parsed;
        }
        const QChar c = text[++i];
        if (c == u'%') {
            addText(QStringLiteral("%"));
        } else if (isFileCode(c) || isDeprecated(c) || c == u'i' || c == u'c' || c == u'k') {
            parsed.pieces << Piece{true, c, {}};
        } else {
            parsed.error = Strings::format("reason.execUnknownCode", codeName(c));
            return parsed;
        }
    }
    return parsed;
}

// Where the rules of the line forbid a code: %F, %U and %i only stand alone (they may become
// several arguments), no code that inserts text stands in quotes, and one file code at most.
QString misplacedCode(const QList<QList<Piece>>& arguments, const QList<ExecLine::Argument>& raw) {
    int fileCodes = 0;
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        const QList<Piece>& argument = arguments[a];
        for (const Piece& p : argument) {
            if (!p.isCode || isDeprecated(p.code)) continue;
            const bool alone = argument.size() == 1;
            const bool mustStandAlone = p.code == u'F' || p.code == u'U' || p.code == u'i';
            if (raw[a].quoted || (mustStandAlone && !alone) ||
                (isFileCode(p.code) && ++fileCodes > 1))
                return Strings::format("reason.execMisplacedCode", codeName(p.code));
        }
    }
    return {};
}

QChar fileCodeOf(const QList<QList<Piece>>& arguments) {
    for (const QList<Piece>& argument : arguments)
        for (const Piece& p : argument)
            if (p.isCode && isFileCode(p.code)) return p.code;
    return {};
}

// One argument with the files of one start; an argument of codes alone may become none.
void expandArgument(const QList<Piece>& argument, const QStringList& files,
                    const ExecLine::Fields& fields, QStringList& out) {
    if (argument.size() == 1 && argument[0].isCode) {
        const QChar c = argument[0].code;
        if (c == u'F' || c == u'U')
            out << files;
        else if ((c == u'f' || c == u'u') && !files.isEmpty())
            out << files.first();
        else if (c == u'i' && !fields.icon.isEmpty())
            out << QStringLiteral("--icon") << fields.icon;
        else if (c == u'c')
            out << fields.name;
        else if (c == u'k')
            out << fields.location;
        return;
    }
    QString text;
    for (const Piece& p : argument) {
        if (!p.isCode)
            text += p.text;
        else if (p.code == u'f' || p.code == u'u')
            text += files.value(0);
        else if (p.code == u'c')
            text += fields.name;
        else if (p.code == u'k')
            text += fields.location;
    }
    out << text;
}

} // namespace

std::optional<QList<ExecLine::Argument>> ExecLine::split(const QString& exec) {
    QList<Argument> arguments;
    Argument current;
    bool inArgument = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar ch = exec[i];
        if (inQuotes) {
            if (ch == u'\\' && i + 1 < exec.size())
                current.text += exec[++i];
            else if (ch == u'"')
                inQuotes = false;
            else
                current.text += ch;
        } else if (ch == u'"') {
            inQuotes = inArgument = current.quoted = true;
        } else if (ch == u' ' || ch == u'\t') {
            if (inArgument) arguments << current;
            current = {};
            inArgument = false;
        } else {
            current.text += ch;
            inArgument = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (inArgument) arguments << current;
    return arguments;
}

ExecLine::Commands ExecLine::expand(const QString& exec, const Fields& fields) {
    const auto raw = split(exec);
    if (!raw) return {{}, {}, Strings::text("reason.execQuote")};
    QList<QList<Piece>> arguments;
    for (const Argument& a : *raw) {
        Parsed parsed = pieces(a.text);
        if (!parsed.error.isEmpty()) return {{}, {}, parsed.error};
        arguments << parsed.pieces;
    }
    if (const QString misplaced = misplacedCode(arguments, *raw); !misplaced.isEmpty())
        return {{}, {}, misplaced};

    // The files of each start.
    QList<QStringList> perStart;
    const QChar fileCode = fileCodeOf(arguments);
    if ((fileCode == u'f' || fileCode == u'u') && fields.files.size() > 1)
        for (const QString& file : fields.files)
            perStart << QStringList{file};
    else if (fileCode.isNull())
        perStart << QStringList{};
    else
        perStart << fields.files;

    Commands commands;
    for (const QStringList& files : perStart) {
        QStringList start;
        for (const QList<Piece>& argument : arguments)
            expandArgument(argument, files, fields, start);
        if (start.isEmpty() || start.first().isEmpty())
            return {{}, {}, Strings::text("reason.execEmpty")};
        commands.starts << start;
        commands.files << files;
    }
    return commands;
}

bool ExecLine::takesFiles(const QString& exec) {
    const auto raw = split(exec);
    if (!raw) return false;
    return std::any_of(raw->cbegin(), raw->cend(), [](const Argument& a) {
        const QList<Piece> parts = pieces(a.text).pieces;
        return std::any_of(parts.cbegin(), parts.cend(),
                           [](const Piece& p) { return p.isCode && isFileCode(p.code); });
    });
}
