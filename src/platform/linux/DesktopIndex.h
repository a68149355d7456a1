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
    // The other entries of the application that entryPath describes (an office suite's
    // spreadsheet beside its word processor): those with its StartupWMClass, or whose Exec runs
    // its program with the same words that are no options ("flatpak run APP-ID"). The entry
    // need not be one of the index's. In the data directories' order.
    QStringList sameApplication(const QString& entryPath) const;

  private:
    struct Entry {
        QString id;
        QString path;
        QString windowClass;
        QString program;        // Exec's, absolute, links resolved
        QStringList programs;   // Exec's and TryExec's, absolute, links resolved
        QStringList arguments;  // Exec's fixed arguments, field codes left out
        bool unmatched = false; // runs in a terminal or through a shell
    };
    static std::optional<Entry> describe(const QString& id, const QString& path,
                                         const Terminal::Finder& find);
    static bool sameApplication(const Entry& a, const Entry& b);

    QList<Entry> m_entries; // in the data directories' order; the first of an id counts
    Terminal::Finder m_find;
};
