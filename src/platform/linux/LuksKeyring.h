#pragma once

#include <QString>

#include <optional>

// The passphrases of encrypted volumes that the user chose to have the desktop remember (when
// unlocking one in the file manager or the disk tool). They live in the Secret Service keyring
// under the desktop's own schema, keyed by the LUKS container's UUID; Tarnwick only reads them.
namespace LuksKeyring {

// The passphrase remembered for the container with this UUID; nothing when the keyring has
// none for it, is locked and stays so, or there is no keyring in the session. Blocks while the
// keyring answers (or shows its own unlock prompt).
std::optional<QString> rememberedPassphrase(const QString& containerUuid);

} // namespace LuksKeyring
