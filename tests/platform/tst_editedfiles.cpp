// The layouts of editors' lock and swap files, against files the real programs wrote and
// against damaged ones, and the command-line and path helpers the finder reads them with.
#include "platform/linux/EditorTraces.h"

#include <QtTest>
#include <climits>
#include <unistd.h>

using namespace EditorTraces;

Q_DECLARE_METATYPE(std::optional<SwapHeader>)
Q_DECLARE_METATYPE(std::optional<EmacsLock>)
Q_DECLARE_METATYPE(std::optional<OfficeLock>)
Q_DECLARE_METATYPE(std::optional<TraceName>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

QByteArray fixture(const char* name) {
    QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/traces/" + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("no fixture %s", name);
    return file.readAll();
}

QByteArray thisHost() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A block 0 as vim and nano write it (see parseSwapHeader), 1024 bytes.
QByteArray swapBytes(QByteArray magic, quint32 pid, const QByteArray& fileName, bool modified,
                     const QByteArray& host = thisHost()) {
    QByteArray data(swapHeaderSize, '\0');
    data.replace(0, magic.size(), magic);
    for (int i = 0; i < 4; ++i)
        data[24 + i] = char((pid >> (8 * i)) & 0xff);
    data.replace(28, 4, "user");
    data.replace(68, std::min<qsizetype>(host.size(), 40), host.left(40));
    data.replace(108, fileName.size(), fileName);
    if (modified) data[1007] = char(0x55);
    return data;
}
QByteArray vimSwap(quint32 pid, const QByteArray& fileName, bool modified = true,
                   const QByteArray& host = thisHost()) {
    return swapBytes("b0VIM 9.0", pid, fileName, modified, host);
}

// Kate's swap file as KTextEditor starts it: through QDataStream, the header and a checksum.
QByteArray kateSwapBytes(const QByteArray& header = "Kate Swap File 2.0") {
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_6);
    stream << header << QByteArray(20, '\x01') << qint8('S');
    return data;
}

QByteArray nulSeparated(QByteArray text) {
    return text.replace('|', '\0');
}

} // namespace

class TestEditedFiles : public QObject {
    Q_OBJECT

  private slots:
    void swapHeader_data() {
        using P = SwapHeader::Program;
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<SwapHeader>>("header");
        const QByteArray vim = fixture("vim-modified.swp"), nano = fixture("nano-modified.swp");
        QTest::newRow("vim's, written by vim 9.0")
            << vim
            << std::optional(
                   SwapHeader{P::vim, 21155, "root", "vm", "/tmp/tw-traces/notes.txt", true});
        QTest::newRow("nano's, written by nano 7.2 with its name as given")
            << nano
            << std::optional(SwapHeader{P::nano, 21745, "root", "vm", "tw-traces/notes.txt", true});
        QTest::newRow("nothing changed")
            << vimSwap(77, "/m/a.txt", false, "box")
            << std::optional(SwapHeader{P::vim, 77, "user", "box", "/m/a.txt", false});
        QTest::newRow("an encrypted vim swap file")
            << swapBytes("bcVIM 9.0", 0x01020304, "/m/a.txt", true, "box")
            << std::optional(SwapHeader{P::vim, 0x01020304, "user", "box", "/m/a.txt", true});
        QTest::newRow("a host filling its field stays in it")
            << vimSwap(77, "/m/a.txt", true, QByteArray(40, 'h'))
            << std::optional(SwapHeader{P::vim, 77, "user", QByteArray(40, 'h'), "/m/a.txt", true});
        QTest::newRow("cut short") << nano.first(swapHeaderSize - 1) << std::optional<SwapHeader>();
        QTest::newRow("garbage") << QByteArray(swapHeaderSize, 'x') << std::optional<SwapHeader>();
        QTest::newRow("another program's b0")
            << swapBytes("b0EMACS 1", 77, "a", true) << std::optional<SwapHeader>();
        QTest::newRow("nano marked as encrypted")
            << swapBytes("bcnano 7.2", 77, "a", true) << std::optional<SwapHeader>();
        QTest::newRow("no pid") << vimSwap(0, "a") << std::optional<SwapHeader>();
        QTest::newRow("a pid beyond any")
            << vimSwap(0x80000000u, "a") << std::optional<SwapHeader>();
    }
    void swapHeader() {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<SwapHeader>, header);
        QCOMPARE(parseSwapHeader(data), header);
    }

    void emacsLock_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<EmacsLock>>("lock");
        using L = std::optional<EmacsLock>;
        QTest::newRow("written by emacs 28")
            << fixture("emacs-lock.txt") << L({"root", "vm", 21884});
        QTest::newRow("with the boot time")
            << QByteArray("u@box.42:1700000000") << L({"u", "box", 42});
        QTest::newRow("a qualified host") << QByteArray("u@box.lan.42") << L({"u", "box.lan", 42});
        QTest::newRow("an @ in the user") << QByteArray("a@b@box.7") << L({"a@b", "box", 7});
        QTest::newRow("the colon a CIFS client changed") << QByteArray("u@box.42\xef\x80\xa2"
                                                                       "170")
                                                         << L({"u", "box", 42});
        QTest::newRow("no pid") << QByteArray("u@box.") << L();
        QTest::newRow("no dot") << QByteArray("u@box") << L();
        QTest::newRow("no @") << QByteArray("box.42") << L();
        QTest::newRow("after the pid, neither a colon nor the end")
            << QByteArray("u@box.42x") << L();
        QTest::newRow("a colon and no boot time") << QByteArray("u@box.42:") << L();
        QTest::newRow("pid 0") << QByteArray("u@box.0") << L();
        QTest::newRow("a pid beyond any") << QByteArray("u@box.99999999999") << L();
        QTest::newRow("longer than emacs reads")
            << QByteArray(emacsLockLimit - 8, 'u') + "@box.42" + ":1" << L();
    }
    void emacsLock() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<EmacsLock>, lock);
        QCOMPARE(parseEmacsLock(text), lock);
    }

    void officeLock_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<OfficeLock>>("lock");
        using L = std::optional<OfficeLock>;
        QTest::newRow("written by LibreOffice 7.4")
            << fixture("office-lock.txt")
            << L({"", "root", "vm", "05.01.2027 02:40",
                  "file:///tmp/tw-home/.config/libreoffice/4"});
        QTest::newRow("escapes")
            << QByteArray("Ann\\, B\\\\,ann,box,01.02.2026 10:00,file:///p\\;x;")
            << L({"Ann, B\\", "ann", "box", "01.02.2026 10:00", "file:///p;x"});
        QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg,j,box,t,u;")
                               << L({"Jörg", "j", "box", "t", "u"});
        QTest::newRow("cut short") << QByteArray("a,b,c,d,e") << L();
        QTest::newRow("a field too few") << QByteArray("a,b,c,d;") << L();
        QTest::newRow("a field too many") << QByteArray("a,b,c,d,e,f;") << L();
        QTest::newRow("an escape of nothing it escapes") << QByteArray("a\\x,b,c,d,e;") << L();
    }
    void officeLock() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<OfficeLock>, lock);
        QCOMPARE(parseOfficeLock(text), lock);
    }

    void kateSwap_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("kate");
        QTest::newRow("as KTextEditor writes it through QDataStream") << kateSwapBytes() << true;
        QTest::newRow("another version") << kateSwapBytes("Kate Swap File 1.0") << false;
        QTest::newRow("cut short") << kateSwapBytes().first(kateHeaderSize - 1) << false;
        QTest::newRow("garbage") << QByteArray(64, 'x') << false;
    }
    void kateSwap() {
        QFETCH(QByteArray, data);
        QFETCH(bool, kate);
        QCOMPARE(isKateSwap(data), kate);
    }

    void host_data() {
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same") << QByteArray("box") << QByteArray("box") << true;
        QTest::newRow("another") << QByteArray("box2") << QByteArray("box") << false;
        QTest::newRow("a longer name") << QByteArray("box") << QByteArray("box2") << false;
        QTest::newRow("recorded qualified") << QByteArray("box.lan") << QByteArray("box") << true;
        QTest::newRow("ours qualified") << QByteArray("box") << QByteArray("box.lan") << true;
        QTest::newRow("none recorded") << QByteArray() << QByteArray("box") << false;
        QTest::newRow("cut short by a field")
            << QByteArray(39, 'h') << QByteArray(39, 'h') + "ost" << true;
        QTest::newRow("shorter than any field")
            << QByteArray("verylongho") << QByteArray("verylonghost") << false;
    }
    void host() {
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArray, ours);
        QFETCH(bool, same);
        QCOMPARE(sameHost(recorded, ours), same);
    }

    void traceNames_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<std::optional<TraceName>>("name");
        using N = std::optional<TraceName>;
        const N swap = TraceName{Kind::swap, {}};
        QTest::newRow("swap") << QByteArray(".notes.txt.swp") << swap;
        QTest::newRow("vim's second") << QByteArray(".notes.txt.swo") << swap;
        QTest::newRow("vim's last") << QByteArray(".notes.txt.saa") << swap;
        QTest::newRow("beyond vim's first") << QByteArray(".notes.txt.swq") << N();
        QTest::newRow("more after it") << QByteArray(".notes.txt.swpx") << N();
        QTest::newRow("no leading dot") << QByteArray("notes.txt.swp") << N();
        QTest::newRow("an extension alone") << QByteArray(".swp") << N();
        QTest::newRow("nano's of a dot file") << QByteArray("..hidden.swp") << swap;
        QTest::newRow("emacs") << QByteArray(".#notes.txt") << N({Kind::emacsLock, "notes.txt"});
        QTest::newRow("emacs' name while it writes") << QByteArray(".#-emacsAbC123") << N();
        QTest::newRow("emacs of nothing") << QByteArray(".#") << N();
        QTest::newRow("LibreOffice")
            << QByteArray(".~lock.report.odt#") << N({Kind::officeLock, "report.odt"});
        QTest::newRow("LibreOffice of nothing") << QByteArray(".~lock.#") << N();
        QTest::newRow("Kate") << QByteArray(".notes.txt.kate-swp")
                              << N({Kind::kateSwap, "notes.txt"});
        QTest::newRow("Kate of a dot file")
            << QByteArray("..bashrc.kate-swp") << N({Kind::kateSwap, ".bashrc"});
        QTest::newRow("Kate of nothing") << QByteArray(".kate-swp") << N();
        QTest::newRow("Kate of a dot") << QByteArray("..kate-swp") << N();
        QTest::newRow("a document") << QByteArray("notes.txt") << N();
    }
    void traceNames() {
        QFETCH(QByteArray, entry);
        QFETCH(std::optional<TraceName>, name);
        QCOMPARE(traceName(entry), name);
    }

    void swapDocuments_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<std::optional<QByteArray>>("document");
        using D = std::optional<QByteArray>;
        QTest::newRow("vim") << QByteArray(".notes.txt.swp") << QByteArray("/m/notes.txt")
                             << D("notes.txt");
        QTest::newRow("nano, as given")
            << QByteArray(".notes.txt.swp") << QByteArray("tw/notes.txt") << D("notes.txt");
        QTest::newRow("vim's of a dot file")
            << QByteArray(".hidden.swp") << QByteArray("/m/.hidden") << D(".hidden");
        QTest::newRow("nano's of a dot file")
            << QByteArray("..hidden.swp") << QByteArray("tr/.hidden") << D(".hidden");
        QTest::newRow("of a name without the dot")
            << QByteArray(".hidden.swp") << QByteArray("hidden") << D("hidden");
        QTest::newRow("vim's second")
            << QByteArray(".notes.txt.swo") << QByteArray("/m/notes.txt") << D("notes.txt");
        QTest::newRow("of another document")
            << QByteArray(".other.txt.swp") << QByteArray("/m/notes.txt") << D();
        QTest::newRow("no name recorded") << QByteArray(".notes.txt.swp") << QByteArray() << D();
        QTest::newRow("a folder recorded")
            << QByteArray(".notes.txt.swp") << QByteArray("/m/notes.txt/") << D();
        QTest::newRow("a parent recorded") << QByteArray("...swp") << QByteArray("/m/..") << D();
    }
    void swapDocuments() {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, recorded);
        QFETCH(std::optional<QByteArray>, document);
        QCOMPARE(swapDocument(entry, recorded), document);
    }

    void commandLineOperands_data() {
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<QList<QByteArray>>("found");
        using A = QList<QByteArray>;
        QTest::newRow("options skipped") << nulSeparated("vim|-R|notes.txt|") << A{"notes.txt"};
        QTest::newRow("none after --") << nulSeparated("nano|--|-odd.txt|") << A{"-odd.txt"};
        QTest::newRow("standard input") << nulSeparated("nano|-|x|") << A{"x"};
        QTest::newRow("an argument with spaces is one")
            << nulSeparated("sh|-c|echo hi|") << A{"echo hi"};
        QTest::newRow("the program alone, its title rewritten")
            << QByteArray("sshd: u@pts/0") << A{};
        QTest::newRow("empty arguments") << nulSeparated("a||b|") << A{"b"};
    }
    void commandLineOperands() {
        QFETCH(QByteArray, cmdline);
        QFETCH(QList<QByteArray>, found);
        QList<QByteArray> copies;
        for (const QByteArrayView operand : operands(cmdline))
            copies << operand.toByteArray();
        QCOMPARE(copies, found);
    }

    void absolutePaths_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("absolute");
        QTest::newRow("relative") << QByteArray("notes.txt") << QByteArray("/media/d")
                                  << QByteArray("/media/d/notes.txt");
        QTest::newRow("up") << QByteArray("../x") << QByteArray("/media/d/sub")
                            << QByteArray("/media/d/x");
        QTest::newRow("dots and slashes")
            << QByteArray("/media/d/./a//b/") << QByteArray() << QByteArray("/media/d/a/b");
        QTest::newRow("above the root") << QByteArray("/../..") << QByteArray() << QByteArray("/");
        QTest::newRow("out of a folder") << QByteArray("/media/d/../other/x") << QByteArray("/q")
                                         << QByteArray("/media/other/x");
        QTest::newRow("relative to nothing") << QByteArray("x") << QByteArray() << QByteArray();
        QTest::newRow("relative to a relative folder")
            << QByteArray("x") << QByteArray("rel") << QByteArray();
    }
    void absolutePaths() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, absolute);
        QCOMPARE(absolutePath(path, folder), absolute);
    }
};

QTEST_GUILESS_MAIN(TestEditedFiles)
#include "tst_editedfiles.moc"
