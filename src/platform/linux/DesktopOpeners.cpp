#include "DesktopOpeners.h"

#include "ExecLine.h"

#include <QMimeDatabase>
#include <algorithm>
#include <optional>

namespace {

QStringList declaredTypes(const DesktopEntry& entry) {
    return entry.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
}

bool takesFiles(const DesktopEntry& entry) {
    return ExecLine::takesFiles(entry.value(QStringLiteral("Exec")));
}

// How well the entry takes a document of that type: not at all, as a kind of what it lists (a
// type that the document's type inherits from, a wildcard such as "image/*", or any type for an
// entry that lists none), or by its very type. An office's text entry lists text/plain, from which
// every XML document inherits, flat spreadsheets included.
enum class Fit { none, kind, exact };

Fit fitOf(const DesktopEntry& entry, const QMimeType& type, bool anyWhenUndeclared) {
    if (!takesFiles(entry)) return Fit::none;
    const QStringList types = declaredTypes(entry);
    if (types.isEmpty()) return anyWhenUndeclared ? Fit::kind : Fit::none;
    Fit fit = Fit::none;
    for (const QString& t : types) {
        if (t == type.name() || type.aliases().contains(t)) return Fit::exact;
        if (t.endsWith(QLatin1String("/*")) ? type.name().startsWith(t.chopped(1))
                                            : type.inherits(t))
            fit = Fit::kind;
    }
    return fit;
}

} // namespace

QList<DesktopOpeners::Launch> DesktopOpeners::plan(const Opener& remembered,
                                                   const std::function<QList<Opener>()>& others,
                                                   const QStringList& documents,
                                                   const QMimeDatabase& types) {
    std::optional<QList<Opener>> candidates;
    // The first of the others that takes the type best, and how well.
    const auto bestOther = [&](const QMimeType& type) -> std::pair<QString, Fit> {
        if (!candidates) {
            candidates = others();
            // A menu's entries before those kept out of it (a suite's file-format helpers).
            std::stable_sort(candidates->begin(), candidates->end(),
                             [](const Opener& a, const Opener& b) {
                                 return !a.entry.boolean(QStringLiteral("NoDisplay")) &&
                                        b.entry.boolean(QStringLiteral("NoDisplay"));
                             });
        }
        std::pair<QString, Fit> best{QString(), Fit::none};
        for (const Opener& o : std::as_const(*candidates))
            if (const Fit fit = fitOf(o.entry, type, false); fit > best.second)
                best = {o.path, fit};
        return best;
    };
    // The remembered entry unless another one takes the type better.
    const auto openerOf = [&](const QMimeType& type) {
        const Fit own = fitOf(remembered.entry, type, true);
        if (own == Fit::exact) return remembered.path;
        const auto [other, fit] = bestOther(type);
        return fit > own ? other : remembered.path;
    };

    QList<Launch> launches{{remembered.path, {}}};
    for (const QString& document : documents) {
        const QMimeType type = types.mimeTypeForFile(document);
        const QString path = openerOf(type);
        auto launch = std::find_if(launches.begin(), launches.end(),
                                   [&path](const Launch& l) { return l.path == path; });
        if (launch == launches.end()) launch = launches.insert(launches.end(), {path, {}});
        if (!launch->documents.contains(document)) launch->documents << document;
    }
    // The remembered entry is not started bare beside entries that open its documents.
    if (launches.size() > 1 && launches.first().documents.isEmpty()) launches.removeFirst();
    return launches;
}
