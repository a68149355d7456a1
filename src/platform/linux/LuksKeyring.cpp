#include "LuksKeyring.h"

#include <QDebug>

// libsecret's headers use "signals" as a name, which Qt's keyword would rewrite; the keyword is
// back for whatever is compiled after this file in the same unit.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// The schema the desktop's file manager and disk tool store LUKS passphrases under. It does not
// match on the schema's name, so an entry stored by either is found.
const SecretSchema luksPassphraseSchema = {
    "org.gnome.GVfs.Luks.Password",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"gvfs-luks-uuid", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

} // namespace

namespace LuksKeyring {

std::optional<QString> rememberedPassphrase(const QString& containerUuid) {
    if (containerUuid.isEmpty()) return std::nullopt;
    const QByteArray uuid = containerUuid.toUtf8();
    GError* error = nullptr;
    // Non-pageable memory of libsecret's own, wiped when freed: the passphrase is copied out
    // once, into the string that goes to the disk service.
    gchar* secret = secret_password_lookup_nonpageable_sync(
        &luksPassphraseSchema, nullptr, &error, "gvfs-luks-uuid", uuid.constData(), nullptr);
    if (error) {
        qInfo().noquote() << "keyring: no remembered passphrase for" << containerUuid << "-"
                          << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    QString passphrase = QString::fromUtf8(secret);
    secret_password_free(secret);
    return passphrase;
}

} // namespace LuksKeyring
