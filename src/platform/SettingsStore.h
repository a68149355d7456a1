#pragma once

#include <QSettings>
#include <QVariantMap>
#include <memory>

// The user's settings, with fallbacks for keys that were never written.
class SettingsStore {
  public:
    // The native per-user store of this application.
    SettingsStore();
    // A store in one file (tests, and a second look at the same file after a "restart").
    explicit SettingsStore(const QString& iniPath);

    void registerDefaults(const QVariantMap& fallbacks);
    // The stored value, else the registered fallback, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const { return m_settings->contains(key); }
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

  private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_fallbacks;
};
