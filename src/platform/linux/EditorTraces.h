#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// What editors leave beside a document they edit, and what a command line names: how
// editedFilesOn knows an editor that holds nothing open on the drive. Everything here is read
// from the drive or from another process, so it is parsed as data and nothing more: fixed
// bounds, no trust in a length or a name it gives.
namespace EditorTraces {

// vim's swap file and nano's lock file share one layout, vim's block 0: "b0" (vim's encrypted
// swap files "bc", "bC" or "bd") and the program's name and version ("VIM 9.0", "nano 7.2"), the
// pid at 24 in four bytes, least significant first, the user at 28, the host at 68 and the edited
// file's name at 108, each ended by a NUL within its field, and at 1007 0x55 while the buffer has
// unsaved changes. nano writes 1024 bytes, vim a page; nothing shorter is one.
struct SwapHeader {
    enum class Program { vim, nano } program = Program::vim;
    int pid = 0;
    QByteArray user;
    QByteArray host;
    QByteArray fileName; // as the editor keeps it: a full path for vim, as given for nano
    bool modified = false;
    bool operator==(const SwapHeader&) const = default;
};
inline constexpr qsizetype swapHeaderSize = 1024;
std::optional<SwapHeader> parseSwapHeader(QByteArrayView data);

// emacs' lock ".#NAME": a symbolic link whose target is the text, or a regular file holding it
// where the file system has no links (FAT). USER@HOST.PID, then ":BOOT" when emacs knows the
// boot time; the user is what comes before the last "@", the pid what follows the last ".".
struct EmacsLock {
    QByteArray user;
    QByteArray host;
    int pid = 0;
    bool operator==(const EmacsLock&) const = default;
};
inline constexpr qsizetype emacsLockLimit = 8193; // emacs reads no more either
std::optional<EmacsLock> parseEmacsLock(QByteArrayView text);

// LibreOffice's ".~lock.NAME#": one entry of five fields, each ended by "," and the last by ";",
// in which "\" escapes ",", ";" and "\": the name the user gave LibreOffice, the system user, the
// host, when the document was opened, and the URL of the profile. No pid.
struct OfficeLock {
    QString name;
    QString user;
    QString host;
    QString opened;
    QString profile;
    bool operator==(const OfficeLock&) const = default;
};
inline constexpr qsizetype officeLockLimit = 4096;
std::optional<OfficeLock> parseOfficeLock(QByteArrayView text);

// Kate's (any KTextEditor program's) ".NAME.kate-swp" starts as QDataStream writes a byte array:
// its length in four bytes, most significant first, then "Kate Swap File 2.0". No pid.
inline constexpr qsizetype kateHeaderSize = 22;
bool isKateSwap(QByteArrayView data);

// Whether a host name recorded in a trace is this machine's: the same name, either one the
// other's qualified form ("box" and "box.lan"), or ours cut short by a fixed field of 32 bytes
// or more.
bool sameHost(QByteArrayView recorded, QByteArrayView ours);

// What a folder entry's name makes it. Swap files: ".NAME.swp" and the names vim turns to when
// that is taken (".swo", ".swn" … ".saa"); whether vim's or nano's, and so which document, the
// header says (swapDocument). The others name their document themselves.
enum class Kind { swap, emacsLock, officeLock, kateSwap };
struct TraceName {
    Kind kind = Kind::swap;
    QByteArray document; // the document's name in the same folder; empty for a swap file
    bool operator==(const TraceName&) const = default;
};
std::optional<TraceName> traceName(QByteArrayView entry);

// The name of the document a swap file named entry is of, given the file name its header
// records: "." and its name and extension (nano always, vim for a name without a leading dot), or
// its name and extension (vim for a name with one). Nothing when the two do not agree.
std::optional<QByteArray> swapDocument(QByteArrayView entry, QByteArrayView recordedFileName);

// The arguments of a command line (/proc/PID/cmdline, each ended by a NUL) that may name files:
// all but the program, without options (arguments starting with "-") up to a "--".
QList<QByteArrayView> operands(QByteArrayView cmdline);

// A path made absolute against folder and cleaned of ".", ".." and repeated slashes, as text:
// links are not looked at. Empty when neither is absolute.
QByteArray absolutePath(QByteArrayView path, QByteArrayView folder);

} // namespace EditorTraces
