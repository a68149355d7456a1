#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <dirent.h>
#include <optional>
#include <unistd.h>
#include <vector>

// Reading procfs at the cost of the system calls alone: whole files into a buffer that is used
// again, directory entries in batches.
namespace ProcFiles {

// A whole procfs file into buffer, which keeps its capacity from one file to the next; procfs
// files report no size, so it is read until the end.
std::optional<QByteArrayView> readAt(int dirFd, const char* name, std::vector<char>& buffer);

// The same for a path; nothing when it cannot be read. A copy: the buffer of the calling thread
// is used again by its next read.
std::optional<QByteArray> read(const QString& path);

// Where a link in an open directory points, however long; nothing when it cannot be read.
std::optional<QByteArray> linkAt(int dirFd, const char* name);

// Digits of base 8, 10 or 16 and nothing else, within 64 bits.
std::optional<quint64> readUnsigned(QByteArrayView text, int base);

// A directory entry named by a decimal number (a pid, a descriptor), or nothing.
std::optional<int> numberName(const char* name);

// Calls each(name) for the entries of an open directory until it returns false. getdents64
// rather than a DIR stream, which costs an fstat and two fcntl calls for every directory.
template <typename Each> void forEachEntry(int dirFd, Each&& each) {
    alignas(dirent64) char batch[32768];
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, batch, sizeof batch);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(batch + at);
            at += entry->d_reclen;
            if (!each(entry->d_name)) return;
        }
    }
}

} // namespace ProcFiles
