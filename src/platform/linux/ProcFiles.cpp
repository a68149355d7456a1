#include "ProcFiles.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <limits>

std::optional<QByteArrayView> ProcFiles::readAt(int dirFd, const char* name,
                                                std::vector<char>& buffer) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    size_t used = 0;
    for (;;) {
        if (buffer.size() - used < 4096) buffer.resize(std::max<size_t>(buffer.size() * 2, 16384));
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        used += size_t(n);
    }
    ::close(fd);
    return QByteArrayView(buffer.data(), qsizetype(used));
}

std::optional<QByteArray> ProcFiles::read(const QString& path) {
    thread_local std::vector<char> buffer;
    const auto text = readAt(AT_FDCWD, QFile::encodeName(path).constData(), buffer);
    if (!text) return std::nullopt;
    return text->toByteArray();
}

std::optional<QByteArray> ProcFiles::linkAt(int dirFd, const char* name) {
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name, target.data(), size_t(target.size()));
        if (n < 0) return std::nullopt;
        if (n < target.size()) {
            target.truncate(n);
            return target;
        }
        if (target.size() >= (1 << 20)) return std::nullopt;
        target.resize(target.size() * 2); // readlink truncates silently; try a bigger buffer
    }
}

std::optional<quint64> ProcFiles::readUnsigned(QByteArrayView text, int base) {
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit = base;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit >= base || value > (~quint64(0) - quint64(digit)) / quint64(base))
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
    }
    return value;
}

std::optional<int> ProcFiles::numberName(const char* name) {
    const auto value = readUnsigned(QByteArrayView(name), 10);
    if (!value || *value > quint64(std::numeric_limits<int>::max())) return std::nullopt;
    return int(*value);
}
