// /proc/PID/mountinfo and maps, line by line, and a descriptor's fdinfo, as ProcHolders reads
// them, the paths they give going through decodePath; /proc/swaps as KernelHolders reads it;
// a process's stat as ProcStatCpu reads it, and with its cmdline as ProcTable reads them; and a
// disk's stat and inflight and /proc/meminfo as
// WriteCounters reads them.
#include "Fuzz.h"
#include "platform/linux/KernelHolders.h"
#include "platform/linux/ProcHolders.h"
#include "platform/linux/ProcStatCpu.h"
#include "platform/linux/ProcTable.h"
#include "platform/linux/WriteCounters.h"

#include <algorithm>

namespace {

bool within(QByteArrayView part, QByteArrayView whole) {
    return part.isEmpty() || (part.data() >= whole.data() &&
                              part.data() + part.size() <= whole.data() + whole.size());
}

// Numbers and the blanks between them, and a newline at the end at most.
bool numbersLine(QByteArrayView text) {
    if (text.endsWith('\n')) text.chop(1);
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

void path(QByteArrayView escaped) {
    // An escape is four bytes for one; an invalid byte decodes to one replacement character.
    Fuzz::require(ProcHolders::decodePath(escaped).size() <= escaped.size(),
                  "a decoded path is no longer than its escaped form");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = Fuzz::bytes(data, size);
    for (const QByteArray& line : text.split('\n')) {
        if (const auto m = ProcHolders::parseMountinfoLine(line)) {
            Fuzz::require(!m->mountPoint.isEmpty() && within(m->mountPoint, line) &&
                              !m->mountPoint.contains(' '),
                          "a mount point is one field of its line");
            path(m->mountPoint);
        }
        if (const auto m = ProcHolders::parseMapsLine(line)) {
            Fuzz::require(within(m->path, line), "a mapped path is part of its line");
            path(m->path);
        }
        if (const auto swap = KernelHolders::parseSwapsLine(line))
            Fuzz::require(!swap->path.isEmpty() && swap->path.size() <= line.size(),
                          "a swap area's path is no longer than its line");
    }
    const auto access = ProcHolders::accessOfFdinfo(text);
    Fuzz::require(!access || *access == u'r' || *access == u'w' || *access == u'u',
                  "an access is r, w or u");
    Fuzz::require(!ProcStatCpu::ticksOfStat(text) || text.contains(") "),
                  "CPU ticks come from after the command name");
    // The first line as a stat line, the rest as its command line.
    const qsizetype newline = text.indexOf('\n');
    if (const auto row =
            ProcTable::row(text.first(newline < 0 ? text.size() : newline),
                           newline < 0 ? QByteArrayView() : text.sliced(newline + 1), {1e6, 100}))
        Fuzz::require(row->cpu >= 0 && !row->command.isEmpty(),
                      "a row has a share that is no less than 0 and a command");
    Fuzz::require(!WriteCounters::sectorsWrittenOfStat(text) || numbersLine(text),
                  "a disk's stat is a line of numbers");
    Fuzz::require(!WriteCounters::writesOfInflight(text) || numbersLine(text),
                  "an inflight file is a line of numbers");
    if (const auto unwritten = WriteCounters::unwrittenOfMeminfo(text))
        Fuzz::require(text.contains("Dirty:") && text.contains("Writeback:") &&
                          unwritten->dirtyBytes % 1024 == 0 &&
                          unwritten->writebackBytes % 1024 == 0,
                      "unwritten data come from the Dirty and Writeback lines, in kB");
    return 0;
}
