/*
 * Pairs each link in a process's fd folder with the entry of the same number in fdinfo: the link
 * tells which file is open, fdinfo the offset and access mode. One pass collects both ends of the
 * copy, the position from the descriptor writing the file and the total from the read-only ones.
 * Nothing here pins the process, so a caller must check afterwards that the pid still means the
 * same one.
 */
#include "ProcCopyProgress.h"

#include "ProcFiles.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Opened {
    qint64 position = 0;
    int accessMode = O_RDONLY;
};

// "pos:\t1234\nflags:\t0100001\n…": the offset and how the descriptor was opened (octal).
std::optional<Opened> fdInfo(int fdInfoDir, const char* name, std::vector<char>& buffer) {
    const auto text = ProcFiles::readAt(fdInfoDir, name, buffer);
    if (!text) return std::nullopt;
    std::optional<quint64> position, flags;
    for (QByteArrayView rest = *text; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QByteArrayView key = line.first(colon), value = line.sliced(colon + 1).trimmed();
        if (key == "pos") position = ProcFiles::readUnsigned(value, 10);
        if (key == "flags") flags = ProcFiles::readUnsigned(value, 8);
    }
    if (!position || !flags) return std::nullopt;
    // The access mode is a two-bit value, not separate flags: octal 0100001 masked with O_ACCMODE
    // leaves 1, O_WRONLY.
    return Opened{qint64(*position), int(*flags & O_ACCMODE)};
}

} // namespace

std::optional<CopyProgress> ProcCopyProgress::of(int pid, const QString& file,
                                                 const QString& procRoot) {
    const QByteArray base = QFile::encodeName(procRoot + u'/' + QString::number(pid));
    const int fdDir = ::open((base + "/fd").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) return std::nullopt;
    const int infoDir = ::open((base + "/fdinfo").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (infoDir < 0) {
        ::close(fdDir);
        return std::nullopt;
    }
    // Compared as raw bytes with the link's target, so the path must be spelled as the kernel
    // gives it.
    const QByteArray wanted = QFile::encodeName(file);
    std::vector<char> buffer;
    std::optional<CopyProgress> found;
    qint64 largestSource = 0;
    ProcFiles::forEachEntry(fdDir, [&](const char* name) {
        if (!ProcFiles::numberName(name)) return true;
        const auto target = ProcFiles::linkAt(fdDir, name);
        const auto opened = target ? fdInfo(infoDir, name, buffer) : std::nullopt;
        if (!opened) return true; // closed meanwhile
        // A descriptor open for both reading and writing counts as the writer too; with several
        // matches the last one listed wins.
        if (*target == wanted && opened->accessMode != O_RDONLY) {
            found = CopyProgress{file, opened->position, 0};
            return true;
        }
        struct stat st;
        // fstatat on the link itself follows it to the open file, wherever it now is.
        if (opened->accessMode == O_RDONLY && ::fstatat(fdDir, name, &st, 0) == 0 &&
            S_ISREG(st.st_mode))
            largestSource = std::max(largestSource, qint64(st.st_size));
        return true;
    });
    ::close(infoDir);
    ::close(fdDir);
    // Set only now because the source may be listed after the written file; stays 0 when no
    // regular file is open read-only.
    if (found) found->total = largestSource;
    return found;
}
