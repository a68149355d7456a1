#pragma once

#include <QFile>
#include <QString>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

// The state of a file's pages in the page cache, from the kernel's flags of each page frame
// (/proc/kpageflags, through /proc/self/pagemap; root only).
struct CachedPages {
    int present = 0;
    int dirty = 0;     // changed in memory, not yet being written
    int writeback = 0; // being written now
};

// Maps the file to find its pages, so it must be in the page cache to begin with; nothing when
// the flags cannot be read.
inline std::optional<CachedPages> cachedPages(const QString& path) {
    constexpr quint64 present = 1ull << 63;
    constexpr quint64 frameMask = (1ull << 55) - 1;
    constexpr quint64 dirtyFlag = 1ull << 4;     // KPF_DIRTY
    constexpr quint64 writebackFlag = 1ull << 8; // KPF_WRITEBACK
    QFile file(path);
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    QFile flags(QStringLiteral("/proc/kpageflags"));
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 ||
        !pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !flags.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t length = size_t(file.size());
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.handle(), 0);
    if (map == MAP_FAILED) return std::nullopt;
    CachedPages pages;
    bool readable = true;
    for (size_t offset = 0; offset < length && readable; offset += size_t(pageSize)) {
        const auto* at = static_cast<const volatile char*>(map) + offset;
        (void)*at; // maps the cached page
        quint64 entry = 0;
        quint64 frameFlags = 0;
        readable = pagemap.seek(qint64(quintptr(at) / quintptr(pageSize) * 8)) &&
                   pagemap.read(reinterpret_cast<char*>(&entry), 8) == 8;
        if (!readable || !(entry & present)) continue;
        // Without the right to see frame numbers the kernel gives 0 for each.
        readable = (entry & frameMask) != 0 && flags.seek(qint64((entry & frameMask) * 8)) &&
                   flags.read(reinterpret_cast<char*>(&frameFlags), 8) == 8;
        ++pages.present;
        pages.dirty += (frameFlags & dirtyFlag) != 0;
        pages.writeback += (frameFlags & writebackFlag) != 0;
    }
    ::munmap(map, length);
    if (!readable) return std::nullopt;
    return pages;
}
