#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// How far a process writing a file has got: the file it writes, the bytes written so far and,
// where it reads one source, that source's size.
struct CopyProgress {
    QString file;     // the file being written
    qint64 done = 0;  // where it is writing in that file
    qint64 total = 0; // the size of what it copies from; 0 when that cannot be told

    // Percent done, when the total is known and not passed.
    std::optional<int> percent() const {
        if (total <= 0 || done > total) return std::nullopt;
        return int(done * 100 / total);
    }
    bool operator==(const CopyProgress&) const = default;
};
