#pragma once

#include "Terminal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The installed desktop entries of the applications, looked up by what a running process shows:
// its window's class, or its program and arguments.
class DesktopIndex {
  public:
    // find resolves a program named without a path, as PATH would.
    DesktopIndex(const QStringList& dataDirs, const Terminal::Finder& find);

    // The entry whose StartupWMClass is the window's class or instance; else the one whose desktop
    // id, or the id's last dotted part ("org.xfce.mousepad" for "mousepad"), is one of them, in
    // any case.
    std::optional<QString> byWindowClass(const QString& instance, const QString& className) const;
    // The entry whose Exec or TryExec program is the process's program (or, for a script, the
    // script it runs) and which shares most of its fixed arguments with the process's
    // arguments; every fixed argument that is no option must be there. Entries that run in a
    // terminal, or through a shell, are left out: they say nothing about a plain program.
    std::optional<QString> byCommand(const QString& exe, const QStringList& arguments) const;

  private:
    struct Entry {
        QString id;
        QString path;
        QString windowClass;
        QStringList programs;   // absolute, links resolved
        QStringList arguments;  // Exec's fixed arguments, field codes left out
        bool unmatched = false; // runs in a terminal or through a shell
    };
    QList<Entry> m_entries; // in the data directories' order; the first of an id counts
};
