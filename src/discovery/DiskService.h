#pragma once

#include "DiskPresence.h"
#include "platform/VolumeInfo.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class BlockingVolumeList;
class DiskUtility;
class VolumeList;
struct MountedVolume;

// Drive discovery: stateless. What asks the disk utility is awaited; the rest blocks briefly.
namespace DiskService {

// A mounted external volume offered to the user.
struct Candidate {
    QString id; // volume UUID
    QString name;
    QString path;
    bool operator==(const Candidate&) const = default;
};

struct Capacity {
    qint64 free = 0;
    qint64 total = 0;
    bool operator==(const Capacity&) const = default;
};

struct ProbeResult {
    std::optional<VolumeInfo> info;
    QList<Candidate> candidates;
    qint64 free = 0;
    qint64 total = 0;
    DiskUse diskUse; // only asked when the volume is attached but not mounted
    QString problem; // why the drive cannot be looked up now; asked only when info is absent
    DiskPresence presence() const { return DiskPresence::of(info, diskUse.verdict); }
};

// The mounted volumes offered: local, external, under a media directory, with a UUID.
QList<Candidate> candidatesOf(const QList<MountedVolume>& mounted,
                              const QStringList& mediaDirectories);
QList<Candidate> listCandidates(const BlockingVolumeList& volumes);
// The same awaited; the volume list must outlive it.
QCoro::Task<QList<Candidate>> listCandidates(const VolumeList& volumes);
// The drive taken when none is chosen: the first candidate labelled exactly "storage". The
// window falls back to the first candidate, which the user sees and may change; the command
// line acts on no drive it was not pointed at.
std::optional<Candidate> preferredCandidate(const QList<Candidate>& candidates);
Capacity capacity(const QString& mountPoint);
// The same off the caller's thread: a hung drive can stall it.
QCoro::Task<Capacity> measure(QString mountPoint);
// The disk utility and the volume list must outlive the probe.
QCoro::Task<ProbeResult> probe(const DiskUtility& disk, const VolumeList& volumes,
                               std::optional<QString> uuid);

} // namespace DiskService

size_t qHash(const DiskService::Candidate& candidate, size_t salt = 0);
