#include "SettingsStore.h"

#include "AppIdentity.h"

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QLatin1String(AppIdentity::organization),
                                             QLatin1String(AppIdentity::application))) {}

SettingsStore::SettingsStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

void SettingsStore::registerDefaults(const QVariantMap& fallbacks) {
    for (auto it = fallbacks.begin(); it != fallbacks.end(); ++it)
        m_fallbacks.insert(it.key(), it.value());
}

QVariant SettingsStore::value(const QString& key) const {
    return m_settings->contains(key) ? m_settings->value(key) : m_fallbacks.value(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
    m_settings->setValue(key, value);
    m_settings->sync(); // written at once, so a crash loses nothing
}

void SettingsStore::remove(const QString& key) {
    m_settings->remove(key);
    m_settings->sync();
}
