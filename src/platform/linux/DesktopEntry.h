#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The [Desktop Entry] group of a .desktop file.
class DesktopEntry {
  public:
    static std::optional<DesktopEntry> load(const QString& path);
    static DesktopEntry parse(const QByteArray& text);

    // A value with the string escapes (\s \n \t \r \\) undone; empty when missing.
    QString value(const QString& key) const;
    bool boolean(const QString& key) const { return value(key) == QLatin1String("true"); }
    // The value for the user's language (LC_ALL, LC_MESSAGES, LANG), else the plain one.
    QString localized(const QString& key) const;
    QString localized(const QString& key, const QString& locale) const;
    // Exec split into program and arguments, quoting undone and field codes expanded for no
    // files; empty when the line cannot be used (see ExecLine).
    QStringList execArguments() const;

  private:
    QMap<QString, QString> m_values;
};
