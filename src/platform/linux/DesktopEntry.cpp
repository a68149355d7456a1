#include "DesktopEntry.h"

#include "ExecLine.h"

#include <QFile>

std::optional<DesktopEntry> DesktopEntry::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parse(file.readAll());
}

DesktopEntry DesktopEntry::parse(const QByteArray& text) {
    DesktopEntry entry;
    bool inMainGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inMainGroup || eq <= 0) continue;
        const QString key = QString::fromUtf8(line.left(eq).trimmed());
        if (!entry.m_values.contains(key)) // the first of duplicate keys counts
            entry.m_values.insert(key, QString::fromUtf8(line.mid(eq + 1).trimmed()));
    }
    return entry;
}

QString DesktopEntry::value(const QString& key) const {
    const QString raw = m_values.value(key);
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw[++i];
            out += next == u's'   ? QChar(u' ')
                   : next == u'n' ? QChar(u'\n')
                   : next == u't' ? QChar(u'\t')
                   : next == u'r' ? QChar(u'\r')
                                  : next;
        } else {
            out += raw[i];
        }
    }
    return out;
}

QString DesktopEntry::localized(const QString& key) const {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString locale = qEnvironmentVariable(variable);
        if (!locale.isEmpty()) return localized(key, locale);
    }
    return value(key);
}

QString DesktopEntry::localized(const QString& key, const QString& locale) const {
    // lang_COUNTRY.ENCODING@MODIFIER: try lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
    QString rest = locale;
    QString modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0) rest.truncate(dot);
    const QString lang = rest.section(u'_', 0, 0);
    QStringList tries;
    if (!modifier.isEmpty()) tries << rest + modifier;
    tries << rest;
    if (!modifier.isEmpty()) tries << lang + modifier;
    tries << lang;
    for (const QString& suffix : tries) {
        const QString localizedKey = key + u'[' + suffix + u']';
        if (m_values.contains(localizedKey)) return value(localizedKey);
    }
    return value(key);
}

QStringList DesktopEntry::execArguments() const {
    ExecLine::Fields fields;
    fields.name = localized(QStringLiteral("Name"));
    fields.icon = value(QStringLiteral("Icon"));
    return ExecLine::expand(value(QStringLiteral("Exec")), fields).starts.value(0);
}
