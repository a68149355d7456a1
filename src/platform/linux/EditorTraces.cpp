#include "EditorTraces.h"

#include "ProcFiles.h"

#include <QStringList>
#include <climits>
#include <utility>

using namespace EditorTraces;

namespace {

// A NUL-ended text in a field of a fixed-size record; the whole field when no NUL ends it.
QByteArray fieldAt(QByteArrayView data, qsizetype at, qsizetype size) {
    const QByteArrayView field = data.sliced(at, size);
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.first(end)).toByteArray();
}

quint32 littleEndianAt(QByteArrayView data, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(data[at + i]);
    return value;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A pid as a trace writes it: a positive number that fits one.
std::optional<int> pidOf(QByteArrayView digits) {
    const auto value = ProcFiles::readUnsigned(digits, 10);
    if (!value || *value == 0 || *value > quint64(INT_MAX)) return std::nullopt;
    return int(*value);
}

// A name a trace gives its document by: one entry of the same folder.
std::optional<QByteArray> documentName(QByteArrayView name) {
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return std::nullopt;
    return name.toByteArray();
}

// ".swp", and what vim counts down to when that is taken: ".swo" … ".swa", ".svz" … ".saa".
bool isSwapExtension(QByteArrayView ext) {
    if (ext.size() != 4 || !ext.startsWith(".s")) return false;
    const char second = ext[2], third = ext[3];
    if (second < 'a' || second > 'w' || third < 'a' || third > 'z') return false;
    return second != 'w' || third <= 'p';
}

} // namespace

std::optional<SwapHeader> EditorTraces::parseSwapHeader(QByteArrayView data) {
    if (data.size() < swapHeaderSize || data[0] != 'b') return std::nullopt;
    SwapHeader header;
    const QByteArrayView version = data.sliced(2, 10);
    qsizetype nameSize = 898; // vim's name field, the two bytes of flags after it
    if (data[1] == '0' && version.startsWith("nano ")) {
        header.program = SwapHeader::Program::nano;
    } else if (QByteArrayView("0cCd").contains(data[1]) && version.startsWith("VIM ")) {
        header.program = SwapHeader::Program::vim;
        if (data[1] != '0') nameSize = 890; // an encrypted one keeps its key's salt there
    } else {
        return std::nullopt;
    }
    const quint32 pid = littleEndianAt(data, 24);
    if (pid == 0 || pid > quint32(INT_MAX)) return std::nullopt;
    header.pid = int(pid);
    header.user = fieldAt(data, 28, 40);
    header.host = fieldAt(data, 68, 40);
    header.fileName = fieldAt(data, 108, nameSize);
    header.modified = quint8(data[1007]) == 0x55;
    return header;
}

std::optional<EmacsLock> EditorTraces::parseEmacsLock(QByteArrayView text) {
    if (text.size() >= emacsLockLimit) return std::nullopt;
    const qsizetype at = text.lastIndexOf('@');
    if (at < 0) return std::nullopt;
    const QByteArrayView place = text.sliced(at + 1);
    const qsizetype dot = place.lastIndexOf('.');
    if (dot < 0) return std::nullopt;
    QByteArrayView rest = place.sliced(dot + 1);
    qsizetype digits = 0;
    while (digits < rest.size() && isDigit(rest[digits]))
        ++digits;
    const auto pid = pidOf(rest.first(digits));
    if (!pid) return std::nullopt;
    rest = rest.sliced(digits);
    if (!rest.isEmpty()) {
        // ":BOOT"; a CIFS client may have turned the colon into U+F022, which emacs accepts too.
        if (rest.startsWith(':'))
            rest = rest.sliced(1);
        else if (rest.startsWith("\xef\x80\xa2"))
            rest = rest.sliced(3);
        else
            return std::nullopt;
        if (!ProcFiles::readUnsigned(rest, 10)) return std::nullopt;
    }
    return EmacsLock{text.first(at).toByteArray(), place.first(dot).toByteArray(), *pid};
}

std::optional<OfficeLock> EditorTraces::parseOfficeLock(QByteArrayView text) {
    constexpr int fieldCount = 5;
    QStringList fields;
    QByteArray field;
    bool escaped = false;
    for (const char c : text) {
        if (escaped) {
            if (c != ',' && c != ';' && c != '\\') return std::nullopt;
            field += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == ',' || c == ';') {
            // Every field but the last ends with a comma; the last ends the entry.
            const bool last = fields.size() == fieldCount - 1;
            if ((c == ';') != last) return std::nullopt;
            fields << QString::fromUtf8(field);
            field.clear();
            if (last) return OfficeLock{fields[0], fields[1], fields[2], fields[3], fields[4]};
        } else {
            field += c;
        }
    }
    return std::nullopt; // cut short
}

bool EditorTraces::isKateSwap(QByteArrayView data) {
    static constexpr char header[] = "\0\0\0\x12Kate Swap File 2.0";
    static_assert(sizeof header - 1 == kateHeaderSize);
    return data.size() >= kateHeaderSize &&
           data.first(kateHeaderSize) == QByteArrayView(header, kateHeaderSize);
}

bool EditorTraces::sameHost(QByteArrayView recorded, QByteArrayView ours) {
    if (recorded.isEmpty() || ours.isEmpty()) return false;
    if (recorded == ours) return true;
    const auto qualifies = [](QByteArrayView longer, QByteArrayView name) {
        return longer.size() > name.size() && longer.startsWith(name) && longer[name.size()] == '.';
    };
    if (qualifies(recorded, ours) || qualifies(ours, recorded)) return true;
    return recorded.size() >= 31 && ours.size() > recorded.size() && ours.startsWith(recorded);
}

std::optional<TraceName> EditorTraces::traceName(QByteArrayView entry) {
    if (entry.size() < 3 || entry[0] != '.') return std::nullopt;
    const auto named = [](Kind kind, QByteArrayView name) -> std::optional<TraceName> {
        const auto document = documentName(name);
        if (!document) return std::nullopt;
        return TraceName{kind, *document};
    };
    constexpr QByteArrayView office = ".~lock.", emacs = ".#", kate = ".kate-swp";
    if (entry.startsWith(office) && entry.endsWith('#'))
        return named(Kind::officeLock,
                     entry.sliced(office.size(), entry.size() - office.size() - 1));
    if (entry.startsWith(emacs)) {
        // emacs writes a lock that cannot be a link under a temporary name, then renames it.
        constexpr QByteArrayView nonce = ".#-emacs";
        if (entry.startsWith(nonce) && entry.size() == nonce.size() + 6) return std::nullopt;
        return named(Kind::emacsLock, entry.sliced(emacs.size()));
    }
    if (entry.size() > kate.size() && entry.endsWith(kate))
        return named(Kind::kateSwap, entry.sliced(1, entry.size() - 1 - kate.size()));
    if (entry.size() >= 6 && isSwapExtension(entry.last(4))) return TraceName{Kind::swap, {}};
    return std::nullopt;
}

std::optional<QByteArray> EditorTraces::swapDocument(QByteArrayView entry,
                                                     QByteArrayView recordedFileName) {
    const auto name = documentName(recordedFileName.sliced(recordedFileName.lastIndexOf('/') + 1));
    if (!name || entry.size() < 4) return std::nullopt;
    const QByteArrayView stem = entry.chopped(4);
    if (stem.size() == name->size() + 1 && stem.startsWith('.') && stem.sliced(1) == *name)
        return name;
    if (name->startsWith('.') && stem == *name) return name;
    return std::nullopt;
}

QList<QByteArrayView> EditorTraces::operands(QByteArrayView cmdline) {
    QList<QByteArrayView> found;
    bool program = true, options = true;
    while (!cmdline.isEmpty()) {
        const qsizetype end = cmdline.indexOf('\0');
        const QByteArrayView argument = end < 0 ? cmdline : cmdline.first(end);
        cmdline = end < 0 ? QByteArrayView() : cmdline.sliced(end + 1);
        if (std::exchange(program, false)) continue;
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (argument.isEmpty() || (options && argument.startsWith('-'))) continue;
        found << argument;
    }
    return found;
}

QByteArray EditorTraces::absolutePath(QByteArrayView path, QByteArrayView folder) {
    QByteArray joined;
    if (path.startsWith('/'))
        joined = path.toByteArray();
    else if (folder.startsWith('/'))
        joined = folder.toByteArray() + '/' + path.toByteArray();
    else
        return {};
    QList<QByteArrayView> parts;
    for (QByteArrayView rest = joined; !rest.isEmpty();) {
        const qsizetype slash = rest.indexOf('/');
        const QByteArrayView part = slash < 0 ? rest : rest.first(slash);
        rest = slash < 0 ? QByteArrayView() : rest.sliced(slash + 1);
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts << part;
    }
    QByteArray clean;
    for (const QByteArrayView part : parts)
        clean += '/' + part.toByteArray();
    return clean.isEmpty() ? QByteArray("/") : clean;
}
