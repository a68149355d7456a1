#pragma once

#include "platform/LoginItem.h"

// An XDG autostart entry: $XDG_CONFIG_HOME/autostart/<desktop id>.desktop.
class AutostartLoginItem final : public LoginItem {
  public:
    // configHome empty: $XDG_CONFIG_HOME, else ~/.config. executable empty: this program. When
    // PATH finds the executable under its own name, the entry names it by that path.
    explicit AutostartLoginItem(QString configHome = {}, QString executable = {});

    std::optional<QString> enable() override;
    std::optional<QString> disable() override;
    bool isEnabled() const override;

    QString entryPath() const { return m_entryPath; }

    // The Exec value for a program path, quoted and escaped by the Desktop Entry rules.
    static QString execValue(const QString& program);
    // The TryExec value for a program path: a string, escaped by the Desktop Entry rules.
    static QString tryExecValue(const QString& program);

  private:
    QString m_entryPath;
    QString m_executable;
};
