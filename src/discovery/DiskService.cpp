#include "DiskService.h"

#include "platform/BlockingVolumeList.h"
#include "platform/DiskUtility.h"
#include "platform/OffThread.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <sys/statvfs.h>

DiskPresence DiskPresence::of(const std::optional<VolumeInfo>& info, DiskUse::Verdict use) {
    if (!info) return absent();
    if (info->mountPoint) return mounted(*info->mountPoint);
    switch (use) {
    case DiskUse::Verdict::inUse:
        return held();
    case DiskUse::Verdict::unconfirmed:
        return unconfirmed();
    case DiskUse::Verdict::free:
        break;
    }
    return info->locked ? lockedAway() : unmounted();
}

std::optional<DiskService::Candidate>
DiskService::preferredCandidate(const QList<Candidate>& candidates) {
    for (const Candidate& candidate : candidates)
        if (candidate.name == QLatin1String("storage")) return candidate;
    return std::nullopt;
}

QList<DiskService::Candidate> DiskService::candidatesOf(const QList<MountedVolume>& mounted,
                                                        const QStringList& mediaDirectories) {
    QList<Candidate> result;
    for (const MountedVolume& v : mounted) {
        const bool underMedia =
            std::any_of(mediaDirectories.begin(), mediaDirectories.end(),
                        [&](const QString& dir) { return v.path.startsWith(dir); });
        if (!underMedia) continue;
        if (!v.isLocal.value_or(false)) continue;
        if (v.isInternal.value_or(true)) continue;
        if (v.isRoot.value_or(false)) continue;
        if (!v.uuid) continue;
        result << Candidate{*v.uuid, v.name.value_or(QFileInfo(v.path).fileName()), v.path};
    }
    return result;
}

QList<DiskService::Candidate> DiskService::listCandidates(const BlockingVolumeList& volumes) {
    const QStringList media = volumes.mediaDirectories();
    return candidatesOf(volumes.mountedVolumes(), media);
}

QCoro::Task<QList<DiskService::Candidate>> DiskService::listCandidates(const VolumeList& volumes) {
    const QList<MountedVolume> mounted = co_await volumes.mountedVolumes();
    co_return candidatesOf(mounted, volumes.mediaDirectories());
}

DiskService::Capacity DiskService::capacity(const QString& mountPoint) {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(mountPoint).constData(), &s) != 0) return {};
    // f_bavail: what an ordinary user may still write.
    return {qint64(s.f_bavail) * qint64(s.f_frsize), qint64(s.f_blocks) * qint64(s.f_frsize)};
}

QCoro::Task<DiskService::Capacity> DiskService::measure(QString mountPoint) {
    auto measuring = [mountPoint = std::move(mountPoint)] { return capacity(mountPoint); };
    co_return co_await offThread(measuring);
}

QCoro::Task<DiskService::ProbeResult> DiskService::probe(const DiskUtility& disk,
                                                         const VolumeList& volumes,
                                                         std::optional<QString> uuid) {
    ProbeResult result;
    result.candidates = co_await listCandidates(volumes);
    if (uuid) result.info = co_await disk.volumeInfo(*uuid);
    // Only a lookup that found nothing asks why, so the usual probe costs the disk service
    // no extra question.
    if (!result.info && (uuid || result.candidates.isEmpty()))
        result.problem = co_await disk.lookupProblem(uuid.value_or(QString()));
    if (!result.info) co_return result;
    if (result.info->mountPoint) {
        const Capacity c = co_await measure(*result.info->mountPoint);
        result.free = c.free;
        result.total = c.total;
    } else {
        // Unmounted here is not yet free: the disk may still be claimed.
        result.diskUse = co_await disk.inUse(result.info->container);
    }
    co_return result;
}

size_t qHash(const DiskService::Candidate& candidate, size_t salt) {
    return qHashMulti(salt, candidate.id, candidate.name, candidate.path);
}
