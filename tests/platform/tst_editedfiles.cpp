// Editors that hold nothing open on the drive, found by what they leave: the layouts of their
// lock and swap files against files the real programs wrote and against damaged ones, the finder
// over a made-up /proc and drive, and the real vim, nano, emacs and LibreOffice editing a file.
#include "platform/EditedFiles.h"
#include "platform/linux/EditorTraces.h"

#include <QtTest>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace EditorTraces;

// Table-driven tests that go from parsing single traces up to a whole search. The first slots hand
// bytes, from fixtures or from builders such as swapBytes, straight to the parsers and compare the
// optional result, where an empty one means "not such a trace". The finder slots lay out processes
// and files in a FakeWorld, run editedFilesOn on it and compare the rows that describe makes of
// the answer. The last slots start real programs, on a pseudo-terminal or headless, and poll the
// same search until the expected trace shows or time runs out. A FakeWorld has to outlive the
// program that works in its folders.
Q_DECLARE_METATYPE(std::optional<SwapHeader>)
Q_DECLARE_METATYPE(std::optional<EmacsLock>)
Q_DECLARE_METATYPE(std::optional<OfficeLock>)
Q_DECLARE_METATYPE(std::optional<TraceName>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// Reads a stored trace from the source tree that TARNWICK_SOURCE_DIR names. A file that cannot be
// opened ends the whole run through qFatal, so a wrong setting cannot pass for an empty trace that
// a parser rightly refuses.
QByteArray fixture(const char* name) {
    QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/traces/" + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("no fixture %s", name);
    return file.readAll();
}

QByteArray thisHost() {
    // The zeroed buffer is one byte longer than the size given to gethostname, so the text ends in
    // a NUL even when the name fills all the rest.
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A block 0 as vim and nano write it (see parseSwapHeader), 1024 bytes.
QByteArray swapBytes(QByteArray magic, quint32 pid, const QByteArray& fileName, bool modified,
                     const QByteArray& host = thisHost()) {
    // Starts as zeros, so a text shorter than its field is followed by NULs. The replace calls
    // below swap a run for one of the same length, which keeps the size and the offsets of the
    // later fields unchanged.
    QByteArray data(swapHeaderSize, '\0');
    data.replace(0, magic.size(), magic);
    // The pid goes in lowest byte first, whatever the machine's own order: 0x01020304 becomes 04
    // 03 02 01 at offsets 24 to 27.
    for (int i = 0; i < 4; ++i)
        data[24 + i] = char((pid >> (8 * i)) & 0xff);
    data.replace(28, 4, "user");
    // The host has 40 bytes, from 68 up to the file name at 108. A host of 40 bytes or more
    // therefore leaves no NUL before the file name, and a reader has to stop at the field's end.
    data.replace(68, std::min<qsizetype>(host.size(), 40), host.left(40));
    data.replace(108, fileName.size(), fileName);
    // This one byte is the only difference between a changed and an unchanged document; left at
    // zero it reads as nothing changed.
    if (modified) data[1007] = char(0x55);
    return data;
}
QByteArray vimSwap(quint32 pid, const QByteArray& fileName, bool modified = true,
                   const QByteArray& host = thisHost()) {
    return swapBytes("b0VIM 9.0", pid, fileName, modified, host);
}
// Takes no host, so a lock built here names this machine. It differs from vimSwap only in the
// magic text, which is what tells the two programs apart.
QByteArray nanoLock(quint32 pid, const QByteArray& fileName, bool modified = true) {
    return swapBytes("b0nano 7.2", pid, fileName, modified);
}

// Five fields divided by commas and closed by a semicolon. The leading comma leaves the first
// field empty, and dropping the last byte is enough to make the text count as cut short.
QByteArray officeLockText(const QByteArray& host = thisHost()) {
    return ",user," + host + ",05.01.2027 02:40,file:///home/user/.config/libreoffice/4;";
}

// Kate's swap file as KTextEditor starts it: through QDataStream, the header and a checksum.
QByteArray kateSwapBytes(const QByteArray& header = "Kate Swap File 2.0") {
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // The stream version fixes how the values are encoded, so the bytes stay the same whichever Qt
    // the test is built with.
    stream.setVersion(QDataStream::Qt_4_6);
    // QDataStream puts a four-byte length before each byte array. The default header of 18
    // characters takes 22 bytes, the 20 filler bytes take 24 and the last value one, 47 in all.
    stream << header << QByteArray(20, '\x01') << qint8('S');
    return data;
}

// Lets a row write a command line with '|' for NUL, since a literal turned into a QByteArray would
// stop at its first NUL. "vim|-R|notes.txt|" becomes three arguments, each ended by a NUL as in
// /proc. An argument with a real '|' cannot be written this way.
QByteArray nulSeparated(QByteArray text) {
    return text.replace('|', '\0');
}

} // namespace

// A made-up process, as /proc shows it. Paths may hold "{d}" for the drive and "{o}" for a
// folder elsewhere.
struct FakeProcess {
    // The cases fill this struct by position, as in {4242, {"nano"}, "{o}", {}, 1, {}, 600, true},
    // so moving or inserting a field changes what the existing rows mean.
    int pid = 0;
    QStringList argv;
    // Off the drive unless a case says otherwise, so that a process does not draw the search to a
    // folder of the drive by accident.
    QString cwd = QStringLiteral("{o}");
    QStringList held; // its open files
    int ppid = 1;
    QByteArray name;      // the kernel's name; argv[0]'s file name when empty
    // Ten minutes, while a FakeFile is new by default: a trace is then younger than its process.
    // The stale cases set the file's age to 3600, which puts it 3000 seconds before the process
    // started.
    int startedAgo = 600; // seconds
    bool otherUser = false;
    // The state letter of the stat file; a case uses 'Z' for a process that has ended but still
    // has its entry.
    char state = 'S';
};

// A file on the made-up drive or elsewhere.
struct FakeFile {
    enum class Kind { file, link, pipe, folder };
    QString path;
    // For a pipe or a folder this is ignored.
    QByteArray content; // a link's target, which may hold "{d}" and "{o}"
    Kind kind = Kind::file;
    int modifiedAgo = 0; // seconds
};

// The macro specialises a Qt template and so has to stand at global scope, outside the unnamed
// namespaces around it.
Q_DECLARE_METATYPE(QList<FakeProcess>)
Q_DECLARE_METATYPE(QList<FakeFile>)

namespace {

using File = FakeFile;
using Proc = FakeProcess;

// Puts the target in the content field, where add looks for it. The target may be plain text that
// names no file, as in an emacs lock.
File linkTo(const QString& path, const QByteArray& target) {
    return {path, target, File::Kind::link};
}
File folder(const QString& path) {
    return {path, {}, File::Kind::folder};
}

// A made-up /proc and drive, with the processes and files of one case.
class FakeWorld {
  public:
    FakeWorld() {
        QDir().mkpath(drive());
        QDir().mkpath(other());
        QDir().mkpath(proc());
        // The pretended boot lies 100000 seconds back, a little under 28 hours. A process has to
        // have started after it, so startedAgo must stay below that or its start tick turns
        // negative.
        m_boot = QDateTime::currentSecsSinceEpoch() - 100000;
        // The btime line gives the boot time in seconds since 1970. Process starts are counted
        // from boot, so a reader needs both to compare a start with a file's time.
        write(proc() + "/stat", "cpu  1 2 3 4\nbtime " + QByteArray::number(m_boot) + "\n");
    }
    bool valid() const { return m_dir.isValid(); }
    // The drive and the folder elsewhere are siblings in one temporary folder, which is why
    // "{d}/../other/real.txt" climbs out of the drive and still reaches a file.
    QString drive() const { return m_dir.filePath("drive"); }
    QString other() const { return m_dir.filePath("other"); }
    QString proc() const { return m_dir.filePath("proc"); }

    QString expand(QString text) const {
        return text.replace("{d}", drive()).replace("{o}", other());
    }
    // The reverse of expand. Rows can then be compared as fixed text although the temporary folder
    // has a new name in each run.
    QString shorten(QString text) const {
        return text.replace(drive(), "{d}").replace(other(), "{o}");
    }

    // Writes the entries of one process below the made-up /proc: stat, status, cmdline, the cwd
    // link and the fd links. Returns false at the first step that fails, and the callers check it,
    // so a half-made process cannot pass for one that the finder left out.
    bool add(const FakeProcess& p) {
        const QString dir = proc() + '/' + QString::number(p.pid);
        if (!QDir().mkpath(dir + "/fd")) return false;
        // The kernel's name defaults to the last part of argv[0], so
        // "/usr/lib/libreoffice/program/soffice.bin" gives "soffice.bin". With no arguments
        // value(0) is an empty string instead of an access out of range. The kernel keeps only 15
        // bytes of a name, which is not imitated here: a longer one has to be given already cut.
        const QByteArray name =
            !p.name.isEmpty() ? p.name : QFileInfo(p.argv.value(0)).fileName().toUtf8();
        // Ticks from boot to start. For the default of 600 seconds that is 100000 - 600 = 99400
        // seconds, or 9940000 ticks at 100 ticks a second.
        const qint64 ticks =
            (QDateTime::currentSecsSinceEpoch() - p.startedAgo - m_boot) * ::sysconf(_SC_CLK_TCK);
        const QByteArray pid = QByteArray::number(p.pid), ppid = QByteArray::number(p.ppid);
        // Another user is just the next uid; no account with that number has to exist, because
        // only the number is written to the status file.
        const QByteArray uid = QByteArray::number(::getuid() + (p.otherUser ? 1 : 0));
        // Each argument is ended by a NUL, the last one too, and an empty argument still leaves
        // its NUL.
        QByteArray cmdline;
        for (const QString& argument : p.argv)
            cmdline += expand(argument).toUtf8() + '\0';
        // The position of the numbers matters, as readers of stat count fields: the start time has
        // to be the 22nd, so the constants between the session and the ticks must keep their
        // count. The name stands in parentheses because a name may itself hold spaces.
        bool ok = write(dir + "/stat", pid + " (" + name + ") " + p.state + ' ' + ppid + ' ' + pid +
                                           ' ' + pid + " 0 -1 4194560 0 0 0 0 0 0 0 0 " +
                                           "20 0 1 0 " + QByteArray::number(ticks) + " 0 0\n") &&
                  write(dir + "/status", "Name:\t" + name + "\nPid:\t" + pid + "\nPPid:\t" + ppid +
                                             "\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' +
                                             uid + "\nGid:\t0\t0\t0\t0\n") &&
                  write(dir + "/cmdline", cmdline) && symlink(expand(p.cwd), dir + "/cwd");
        // Numbers start at 3, after the three standard streams. A symbolic link needs no existing
        // target, so a process can be added before the files it holds.
        for (int i = 0; i < p.held.size(); ++i)
            ok = ok && symlink(expand(p.held[i]), dir + "/fd/" + QString::number(3 + i));
        return ok;
    }

    bool add(const FakeFile& f) {
        const QString path = expand(f.path);
        // Creates the parent folders, so that a case can name "{d}/docs/x" without listing
        // "{d}/docs" as a folder first.
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        const QByteArray local = QFile::encodeName(path);
        bool ok = false;
        switch (f.kind) {
        case File::Kind::file:
            ok = write(path, f.content);
            break;
        case File::Kind::link:
            ok = symlink(expand(QString::fromUtf8(f.content)), path);
            break;
        // No process has the other end open, so a plain blocking open for reading would wait for a
        // writer without end. A search that opens it that way hangs the test.
        case File::Kind::pipe:
            ok = ::mkfifo(local.constData(), 0600) == 0;
            break;
        case File::Kind::folder:
            ok = QDir().mkpath(path);
            break;
        }
        // The time is set after the content, since writing would make the file new again.
        // AT_SYMLINK_NOFOLLOW stamps the link itself; without it a dangling link, such as an emacs
        // lock, would fail here and a good one would change its target's time.
        const struct timespec when { QDateTime::currentSecsSinceEpoch() - f.modifiedAgo, 0 };
        const struct timespec times[2] = {when, when};
        return ok && ::utimensat(AT_FDCWD, local.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

    QStringList describe(const QList<EditedFile>& found) const {
        // Both arrays are indexed by the enum's integer value. Their order has to follow the
        // members of EditedFile's enums, or the rows show the wrong words.
        static const char* traces[] = {"commandLine", "lockFile", "swapFile"};
        static const char* changes[] = {"unknown", "none", "unsaved"};
        QStringList lines;
        // The four texts are filled in by one arg call, so a "%1" inside a path is not taken for a
        // place to fill. A row without a trace path would end in a blank, which trimmed removes:
        // "4242 commandLine unknown {d}/notes.txt". The rows keep the finder's order, and the
        // comparisons depend on it.
        for (const EditedFile& f : found)
            lines << shorten(
                QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(f.pid)
                    .arg(traces[int(f.trace)], changes[int(f.changes)], f.path, f.tracePath)
                    .trimmed());
        return lines;
    }

  private:
    // Replaces what the file held; a write that took fewer bytes than given counts as failed.
    static bool write(const QString& path, const QByteArray& data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }
    // The leading :: in the body is needed, as this method hides the system call of the same name.
    // It fails when the link's name is already taken.
    static bool symlink(const QString& target, const QString& link) {
        return ::symlink(QFile::encodeName(target).constData(),
                         QFile::encodeName(link).constData()) == 0;
    }

    // Removes the whole tree when the world goes out of scope, so whatever still works in these
    // folders has to be ended first.
    QTemporaryDir m_dir;
    qint64 m_boot = 0;
};

// A program run in a pseudo-terminal of its own, as in a terminal window; what it draws is read
// and thrown away so that it never waits to write. Ended with SIGKILL when the test is done.
class TerminalProgram {
  public:
    TerminalProgram(const QStringList& argv, const QString& cwd, const QString& home) {
        // The byte arrays own the text that the pointer lists below refer to. They have to stay
        // alive and unchanged until the child has called exec.
        QList<QByteArray> arguments, environment;
        for (const QString& a : argv)
            arguments << QFile::encodeName(a);
        // This is the program's whole environment. Nothing else of the tester's session gets
        // through, such as a display or an editor's own variables, and HOME points away from the
        // real settings.
        environment << "HOME=" + QFile::encodeName(home) << "TERM=xterm"
                    << "LANG=C.UTF-8"
                    << "PATH=" + qgetenv("PATH");
        std::vector<char*> args, env;
        for (QByteArray& a : arguments)
            args.push_back(a.data());
        for (QByteArray& e : environment)
            env.push_back(e.data());
        // exec finds the end of each list by its null pointer, so these go in last.
        args.push_back(nullptr);
        env.push_back(nullptr);
        const QByteArray folder = QFile::encodeName(cwd);
        // Rows come first, then columns: a terminal of 24 lines with 80 characters each.
        struct winsize size {
            24, 80, 0, 0
        };
        // Returns twice: 0 in the child, whose standard streams are now the terminal, and the
        // child's pid in the parent, which gets the other end in m_master. On failure it returns
        // -1 and the object stays not started.
        m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            // Runs in the child. If the folder or the program is not there it leaves with _exit,
            // which skips the exit handlers and buffers copied from the test. The parent cannot
            // see this through started(), only by the trace that does not come.
            if (::chdir(folder.constData()) == 0) ::execvpe(args[0], args.data(), env.data());
            ::_exit(127);
        }
        // drain reads until there is nothing more, which would block on an idle terminal without
        // O_NONBLOCK. The flags already set are read first and kept.
        if (m_master >= 0) ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~TerminalProgram() {
        // The check matters: kill with a pid of -1 would send SIGKILL to every process this user
        // may signal. waitpid then collects the child, so that no ended process is left in /proc
        // for the next case to find.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }
    // A copy would kill the same pid and close the same descriptor a second time, when the numbers
    // may already belong to something else.
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // exec keeps the pid of the forked child, so this is the editor's own pid, the one it writes
    // in its lock or swap file.
    int pid() const { return m_pid; }
    bool started() const { return m_pid > 0 && m_master >= 0; }
    // Pauses 20 ms after each key, so "hello" takes at least 100 ms. A failed write ends the
    // typing without a word, and the test then fails at its comparison of rows.
    void type(const QByteArray& keys) {
        for (const char c : keys) { // a key at a time, as typed
            drain();
            if (::write(m_master, &c, 1) != 1) return;
            QThread::msleep(20);
        }
    }
    // Reads what it draws for a while.
    void settle(int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            drain();
            QThread::msleep(50);
        }
    }
    // Ends at the first read that brings nothing, be it that no output waits or that the program
    // has closed its side. It relies on the non-blocking mode set in the constructor.
    void drain() {
        char buffer[4096];
        while (::read(m_master, buffer, sizeof buffer) > 0) {
        }
    }

  private:
    // -1 stands for "none" in both fields, and the destructor and started() test for it.
    int m_pid = -1;
    int m_master = -1;
};

// Polls found until it is wanted or the time is up, reading the terminal meanwhile; the last
// answer, for the comparison.
QStringList waitFor(const QStringList& wanted, const std::function<QStringList()>& found,
                    TerminalProgram* terminal, int milliseconds) {
    // The loop looks once before it checks the time, so even a limit of 0 gives a real answer. On
    // a timeout the last rows are returned, and the caller's QCOMPARE shows them next to the
    // wanted ones.
    QDeadlineTimer deadline(milliseconds);
    QStringList last;
    do {
        // The terminal may be null, for a wait that has no program to keep reading from.
        if (terminal) terminal->drain();
        last = found();
        if (last == wanted) break;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return last;
}

// Searches PATH as a shell would, and gets an empty path when the program is not there.
bool installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

// Fails under CI, where every program must be there, and skips elsewhere.
#define REQUIRE_PROGRAM(program)                                                                   \
    do {                                                                                           \
        if (!installed(program)) {                                                                 \
            if (qEnvironmentVariableIsSet("CI")) QFAIL(program " is not installed");               \
            QSKIP(program " is not installed (scripts/deps.sh test)");                             \
        }                                                                                          \
    } while (false)

// Qt Test runs the private slots in the order they stand. One whose name ends in _data fills the
// table for the slot without that ending, which runs once for each row; QFETCH finds a column by
// its name and needs exactly the type given to addColumn.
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
        // The four bytes of this pid all differ, so reading them in the wrong order gives another
        // number. The magic starts "bc" instead of "b0", which is accepted for vim and, in a row
        // below, refused for nano.
        QTest::newRow("an encrypted vim swap file")
            << swapBytes("bcVIM 9.0", 0x01020304, "/m/a.txt", true, "box")
            << std::optional(SwapHeader{P::vim, 0x01020304, "user", "box", "/m/a.txt", true});
        // The file name follows the host's 40 bytes directly. A parser that looked only for a NUL
        // would return the host with "/m/a.txt" attached.
        QTest::newRow("a host filling its field stays in it")
            << vimSwap(77, "/m/a.txt", true, QByteArray(40, 'h'))
            << std::optional(SwapHeader{P::vim, 77, "user", QByteArray(40, 'h'), "/m/a.txt", true});
        // One byte short of a full header is already refused, although the parts that are filled
        // in are all there.
        QTest::newRow("cut short") << nano.first(swapHeaderSize - 1) << std::optional<SwapHeader>();
        QTest::newRow("garbage") << QByteArray(swapHeaderSize, 'x') << std::optional<SwapHeader>();
        QTest::newRow("another program's b0")
            << swapBytes("b0EMACS 1", 77, "a", true) << std::optional<SwapHeader>();
        QTest::newRow("nano marked as encrypted")
            << swapBytes("bcnano 7.2", 77, "a", true) << std::optional<SwapHeader>();
        QTest::newRow("no pid") << vimSwap(0, "a") << std::optional<SwapHeader>();
        // 0x80000000 is 2147483648, one more than a signed 32-bit pid can hold; converted without
        // a check it would turn negative.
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
        // The time after the colon is accepted but not kept: the expected lock has only user, host
        // and pid.
        QTest::newRow("with the boot time")
            << QByteArray("u@box.42:1700000000") << L({"u", "box", 42});
        // The pid follows the last dot, so "box.lan" stays whole as the host. In the next row the
        // host follows the last @, so "a@b" stays whole as the user.
        QTest::newRow("a qualified host") << QByteArray("u@box.lan.42") << L({"u", "box.lan", 42});
        QTest::newRow("an @ in the user") << QByteArray("a@b@box.7") << L({"a@b", "box", 7});
        // The bytes ef 80 a2 are the UTF-8 form of U+F022, standing where the colon was. The
        // literal is split in two because a hex escape takes in every hex digit that follows, and
        // "170" would have become part of it.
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
        // The digits are all valid, but 99999999999 does not fit in an int, so the lock is refused
        // and not cut down to some other pid.
        QTest::newRow("a pid beyond any") << QByteArray("u@box.99999999999") << L();
        // One byte over the limit: emacsLockLimit - 8 letters, 7 bytes for "@box.42" and 2 for
        // ":1" make emacsLockLimit + 1. Its form is otherwise valid, so only the length can be the
        // reason to refuse it.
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
        // All five fields are there, but not the closing semicolon, which is the only sign that
        // the file was written to its end.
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
        // The cut falls one byte before the end of the part that is checked, so the smallest loss
        // is enough to refuse it.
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
        // A host counts as the same when only one side carries its domain, whichever side that is.
        QTest::newRow("recorded qualified") << QByteArray("box.lan") << QByteArray("box") << true;
        QTest::newRow("ours qualified") << QByteArray("box") << QByteArray("box.lan") << true;
        QTest::newRow("none recorded") << QByteArray() << QByteArray("box") << false;
        // The recorded name is the first 39 bytes of ours, which has 42. A program with a fixed
        // field may have cut it, so it counts as the same host.
        QTest::newRow("cut short by a field")
            << QByteArray(39, 'h') << QByteArray(39, 'h') + "ost" << true;
        // Also a beginning of our name, 10 bytes of 12, but too short for a field to have cut it
        // there, so it is another host.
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
        // The document stays empty for a swap file, because the entry's name alone does not settle
        // it: ".hidden.swp" may belong to "hidden" or to ".hidden". swapDocument decides later
        // with the name recorded inside.
        const N swap = TraceName{Kind::swap, {}};
        QTest::newRow("swap") << QByteArray(".notes.txt.swp") << swap;
        // vim counts its endings backwards when one is taken: .swp, .swo and so on down to .saa.
        // That makes .swq, which comes after .swp in the alphabet, no swap name at all.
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
        // Here one dot would have to be both the leading dot and the start of the ending. The next
        // entry has both dots but nothing between them, so neither names a document.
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
        // vim adds no second dot to a name that already starts with one, while nano does, so
        // ".hidden" gives ".hidden.swp" from one and "..hidden.swp" from the other. Both have to
        // lead back to ".hidden".
        QTest::newRow("vim's of a dot file")
            << QByteArray(".hidden.swp") << QByteArray("/m/.hidden") << D(".hidden");
        QTest::newRow("nano's of a dot file")
            << QByteArray("..hidden.swp") << QByteArray("tr/.hidden") << D(".hidden");
        QTest::newRow("of a name without the dot")
            << QByteArray(".hidden.swp") << QByteArray("hidden") << D("hidden");
        QTest::newRow("vim's second")
            << QByteArray(".notes.txt.swo") << QByteArray("/m/notes.txt") << D("notes.txt");
        // The recorded name has to fit the entry's own. Otherwise the swap file was renamed or
        // copied, and neither name can be relied on.
        QTest::newRow("of another document")
            << QByteArray(".other.txt.swp") << QByteArray("/m/notes.txt") << D();
        QTest::newRow("no name recorded") << QByteArray(".notes.txt.swp") << QByteArray() << D();
        // Nothing follows the last slash, so there is no file name to compare. The ".." of the
        // next row is a name, but that of a folder.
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
        // After "--" a leading dash no longer makes an option, so the odd name is kept and the
        // "--" itself is dropped.
        QTest::newRow("none after --") << nulSeparated("nano|--|-odd.txt|") << A{"-odd.txt"};
        QTest::newRow("standard input") << nulSeparated("nano|-|x|") << A{"x"};
        QTest::newRow("an argument with spaces is one")
            << nulSeparated("sh|-c|echo hi|") << A{"echo hi"};
        // A process may overwrite its arguments with a title that has no NUL in it. The whole text
        // then counts as the program's name, and no operand is left.
        QTest::newRow("the program alone, its title rewritten")
            << QByteArray("sshd: u@pts/0") << A{};
        QTest::newRow("empty arguments") << nulSeparated("a||b|") << A{"b"};
    }
    void commandLineOperands() {
        QFETCH(QByteArray, cmdline);
        QFETCH(QList<QByteArray>, found);
        // The operands are views into cmdline. They are copied to get a list that can be compared,
        // and cmdline has to live until that is done.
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
        // The parts are worked out from the text: "/media/d/sub" with "../x" loses "sub" and gives
        // "/media/d/x". These folders do not have to exist for the row to hold.
        QTest::newRow("up") << QByteArray("../x") << QByteArray("/media/d/sub")
                            << QByteArray("/media/d/x");
        QTest::newRow("dots and slashes")
            << QByteArray("/media/d/./a//b/") << QByteArray() << QByteArray("/media/d/a/b");
        // Going up from the root stays at the root, so surplus ".." parts neither fail nor run off
        // the front of the path.
        QTest::newRow("above the root") << QByteArray("/../..") << QByteArray() << QByteArray("/");
        QTest::newRow("out of a folder") << QByteArray("/media/d/../other/x") << QByteArray("/q")
                                         << QByteArray("/media/other/x");
        // An empty result is the answer for "cannot be made absolute", here and for a folder that
        // is itself relative.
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

    // The finder over a made-up /proc and drive; each expected row is "pid trace changes path
    // trace-path".
    void finder_data() {
        // One row holds a whole world. The third column lists folders that are searched beyond
        // those the processes point at.
        QTest::addColumn<QList<FakeProcess>>("processes");
        QTest::addColumn<QList<FakeFile>>("files");
        QTest::addColumn<QStringList>("alsoLookIn");
        QTest::addColumn<QStringList>("found");
        using Ps = QList<Proc>;
        using Fs = QList<File>;
        const File notes{"{d}/notes.txt", "hello\n"};
        const File elsewhere{"{o}/real.txt", "hello\n"};
        // The swap file records a folder that differs from where the made-up drive lies. The
        // expected rows still name "{d}/notes.txt", so the document's folder has to come from
        // where the swap file was found, and only its name from the record.
        const File swap{"{d}/.notes.txt.swp", vimSwap(4242, "/media/drive/notes.txt")};
        const Proc shell{5000, {"bash"}, "{d}"}; // the user's shell in the drive's folder
        const int self = int(QCoreApplication::applicationPid());
        // Serves both for "no further folders" and for "nothing found", so a row that ends in two
        // of them has neither.
        const QStringList none;

        // The command line.
        QTest::newRow("nano with its working folder elsewhere")
            << Ps{{4242, {"nano", "{d}/notes.txt"}}} << Fs{notes} << none
            << QStringList{"4242 commandLine unknown {d}/notes.txt"};
        QTest::newRow("a relative name in the working folder on the drive")
            << Ps{{4242, {"nano", "notes.txt"}, "{d}/sub"}} << Fs{{"{d}/sub/notes.txt", "x"}}
            << none << QStringList{"4242 commandLine unknown {d}/sub/notes.txt"};
        // A file of the same name does lie on the drive. The argument belongs to the working
        // folder, though, so taking it as relative to the drive would give a false row.
        QTest::newRow("a relative name in a working folder elsewhere")
            << Ps{{4242, {"nano", "notes.txt"}}} << Fs{notes, {"{o}/notes.txt", "x"}} << none
            << none;
        // Both files exist, so the difference comes from "--" alone: "-notes.txt" before it is an
        // option, "-dash.txt" after it is a file.
        QTest::newRow("options up to --")
            << Ps{{4242, {"vim", "-R", "-notes.txt", "--", "-dash.txt"}, "{d}"}}
            << Fs{{"{d}/-notes.txt", "x"}, {"{d}/-dash.txt", "x"}} << none
            << QStringList{"4242 commandLine unknown {d}/-dash.txt"};
        QTest::newRow("the program itself")
            << Ps{{4242, {"{d}/bin/tool", "--flag"}}} << Fs{{"{d}/bin/tool", "x"}} << none << none;
        QTest::newRow("a folder and a missing file")
            << Ps{{4242, {"nano", "{d}/sub", "{d}/gone.txt"}}} << Fs{folder("{d}/sub")} << none
            << none;
        QTest::newRow("a shell reading its script, which it holds open")
            << Ps{{4242, {"bash", "{d}/x.sh"}, "{o}", {"{d}/x.sh"}}} << Fs{{"{d}/x.sh", "x"}}
            << none << none;
        // A plain rule: an interpreter that read its script and let go is named too.
        QTest::newRow("an interpreter that read its script")
            << Ps{{4242, {"python3", "{d}/x.py"}}} << Fs{{"{d}/x.py", "x"}} << none
            << QStringList{"4242 commandLine unknown {d}/x.py"};
        // The editor is the terminal's child, given by the parent pid in the last field, and both
        // name the document. Only the child is reported, as it is the one that edits.
        QTest::newRow("a terminal and the editor it started")
            << Ps{{4242, {"xterm", "-e", "nano", "{d}/notes.txt"}},
                  {4343, {"nano", "{d}/notes.txt"}, "{o}", {}, 4242}}
            << Fs{notes} << none << QStringList{"4343 commandLine unknown {d}/notes.txt"};
        QTest::newRow("another user's editor")
            << Ps{{4242, {"nano", "{d}/notes.txt"}, "{o}", {}, 1, {}, 600, true}} << Fs{notes}
            << none << none;
        QTest::newRow("an editor that has ended")
            << Ps{{4242, {"nano", "{d}/notes.txt"}, "{o}", {}, 1, {}, 600, false, 'Z'}} << Fs{notes}
            << none << none;
        QTest::newRow("this program")
            << Ps{{self, {"tarnwick", "{d}/notes.txt"}}} << Fs{notes} << none << none;
        QTest::newRow("a link on the drive to a file elsewhere")
            << Ps{{4242, {"nano", "{d}/link.txt"}}}
            << Fs{elsewhere, linkTo("{d}/link.txt", "{o}/real.txt")} << none << none;
        QTest::newRow("a path through a linked folder")
            << Ps{{4242, {"nano", "{d}/linked/real.txt"}}}
            << Fs{elsewhere, linkTo("{d}/linked", "{o}")} << none << none;
        QTest::newRow("a path that climbs out of the drive")
            << Ps{{4242, {"nano", "{d}/../other/real.txt"}}} << Fs{elsewhere} << none << none;

        // vim's swap file.
        QTest::newRow("vim's swap, its folder known by the swap it holds")
            << Ps{{4242, {"vim"}, "{o}", {"{d}/docs/.notes.txt.swp"}}}
            << Fs{{"{d}/docs/.notes.txt.swp", vimSwap(4242, "/media/drive/docs/notes.txt")}} << none
            << QStringList{"4242 swapFile unsaved {d}/docs/notes.txt {d}/docs/.notes.txt.swp"};
        QTest::newRow("vim's swap, nothing changed")
            << Ps{{4242, {"vim"}, "{d}"}}
            << Fs{{"{d}/.notes.txt.swp", vimSwap(4242, "/media/drive/notes.txt", false)}} << none
            << QStringList{"4242 swapFile none {d}/notes.txt {d}/.notes.txt.swp"};
        // Each vim is matched to its own swap file by the pid inside, so one document gives two
        // rows.
        QTest::newRow("two vims, the second's swap .swo")
            << Ps{{4242, {"vim"}, "{d}"}, {4343, {"vim"}, "{d}"}}
            << Fs{swap, {"{d}/.notes.txt.swo", vimSwap(4343, "/media/drive/notes.txt")}} << none
            << QStringList{"4242 swapFile unsaved {d}/notes.txt {d}/.notes.txt.swp",
                           "4343 swapFile unsaved {d}/notes.txt {d}/.notes.txt.swo"};
        // Two signs point to the same process and document. The swap file wins because it also
        // tells whether there are changes, which a command line cannot.
        QTest::newRow("vim on its command line and its swap: one row")
            << Ps{{4242, {"vim", "notes.txt"}, "{d}"}} << Fs{notes, swap} << none
            << QStringList{"4242 swapFile unsaved {d}/notes.txt {d}/.notes.txt.swp"};
        // The shell is there so that the drive's folder is searched. Without it the empty answer
        // would only mean that nobody looked, not that pid 4242 was found to be gone.
        QTest::newRow("a swap of a dead pid") << Ps{shell} << Fs{swap} << none << none;
        QTest::newRow("a swap of another user's pid")
            << Ps{shell, {4242, {"vim"}, "{d}", {}, 1, {}, 600, true}} << Fs{swap} << none << none;
        QTest::newRow("a swap of this program's pid")
            << Ps{{self, {"tarnwick"}, "{d}"}}
            << Fs{{"{d}/.notes.txt.swp", vimSwap(quint32(self), "notes.txt")}} << none << none;
        QTest::newRow("a swap of another host")
            << Ps{{4242, {"vim"}, "{d}"}}
            << Fs{{"{d}/.notes.txt.swp", vimSwap(4242, "notes.txt", true, "elsewhere")}} << none
            << none;
        // 1000 of the 1024 bytes: the pid and the names are all there, but the block ends before
        // the mark for changes.
        QTest::newRow("a swap cut short")
            << Ps{{4242, {"vim"}, "{d}"}} << Fs{{"{d}/.notes.txt.swp", swap.content.first(1000)}}
            << none << none;
        QTest::newRow("garbage named as a swap")
            << Ps{{4242, {"vim"}, "{d}"}} << Fs{{"{d}/.notes.txt.swp", QByteArray(4096, 'x')}}
            << none << none;
        QTest::newRow("a swap older than its process: stale, its pid reused")
            << Ps{{4242, {"vim"}, "{d}"}}
            << Fs{{"{d}/.notes.txt.swp", swap.content, File::Kind::file, 3600}} << none << none;
        QTest::newRow("a swap named for another document")
            << Ps{{4242, {"vim"}, "{d}"}} << Fs{{"{d}/.other.txt.swp", swap.content}} << none
            << none;
        // The target is a perfectly good swap file, so an empty answer shows that the link was not
        // followed.
        QTest::newRow("a link in place of a swap")
            << Ps{{4242, {"vim"}, "{d}"}}
            << Fs{{"{o}/real.swp", swap.content}, linkTo("{d}/.notes.txt.swp", "{o}/real.swp")}
            << none << none;
        QTest::newRow("a pipe in place of a swap")
            << Ps{{4242, {"vim"}, "{d}"}} << Fs{{"{d}/.notes.txt.swp", {}, File::Kind::pipe}}
            << none << none;
        QTest::newRow("a folder given to look in")
            << Ps{{4242, {"vim"}}}
            << Fs{{"{d}/docs/.notes.txt.swp", vimSwap(4242, "/media/drive/docs/notes.txt")}}
            << QStringList{"{d}/docs"}
            << QStringList{"4242 swapFile unsaved {d}/docs/notes.txt {d}/docs/.notes.txt.swp"};
        QTest::newRow("a folder given through a link on the drive")
            << Ps{{4242, {"vim"}}}
            << Fs{{"{o}/.notes.txt.swp", vimSwap(4242, "notes.txt")}, linkTo("{d}/linked", "{o}")}
            << QStringList{"{d}/linked"} << none;
        QTest::newRow("a folder given elsewhere")
            << Ps{{4242, {"vim"}}} << Fs{{"{o}/.notes.txt.swp", vimSwap(4242, "notes.txt")}}
            << QStringList{"{o}"} << none;
        // The same kind of trace as in the row with a folder given, but no process works or holds
        // a file there. The drive is not searched as a whole, so it stays unfound.
        QTest::newRow("a swap in a folder nothing points at")
            << Ps{{4242, {"vim"}}} << Fs{swap} << none << none;

        // nano's lock file.
        QTest::newRow("nano's lock")
            << Ps{{4242, {"nano", "--locking", "notes.txt"}, "{d}"}}
            << Fs{notes, {"{d}/.notes.txt.swp", nanoLock(4242, "notes.txt")}} << none
            << QStringList{"4242 lockFile unsaved {d}/notes.txt {d}/.notes.txt.swp"};
        QTest::newRow("nano's lock of a dot file")
            << Ps{{4242, {"nano", "--locking", ".hidden"}, "{d}"}}
            << Fs{{"{d}/.hidden", "x"}, {"{d}/..hidden.swp", nanoLock(4242, ".hidden", false)}}
            << none << QStringList{"4242 lockFile none {d}/.hidden {d}/..hidden.swp"};

        // emacs' lock.
        const QByteArray owner = "user@" + thisHost() + ".4242";
        QTest::newRow("emacs' lock, a link")
            << Ps{{4242, {"emacs"}, "{d}"}} << Fs{linkTo("{d}/.#notes.txt", owner + ":1700000000")}
            << none << QStringList{"4242 lockFile unsaved {d}/notes.txt {d}/.#notes.txt"};
        QTest::newRow("emacs' lock, a file where links cannot be")
            << Ps{{4242, {"emacs"}, "{d}"}} << Fs{{"{d}/.#notes.txt", owner}} << none
            << QStringList{"4242 lockFile unsaved {d}/notes.txt {d}/.#notes.txt"};
        QTest::newRow("emacs' lock of another host")
            << Ps{{4242, {"emacs"}, "{d}"}} << Fs{linkTo("{d}/.#notes.txt", "user@elsewhere.4242")}
            << none << none;
        QTest::newRow("emacs' lock of a dead pid")
            << Ps{shell} << Fs{linkTo("{d}/.#notes.txt", owner)} << none << none;
        QTest::newRow("emacs' lock older than its process")
            << Ps{{4242, {"emacs"}, "{d}"}}
            << Fs{{"{d}/.#notes.txt", owner, File::Kind::file, 3600}} << none << none;

        // LibreOffice's lock: no pid.
        const Proc office{4242, {"/usr/lib/libreoffice/program/soffice.bin"}};
        Proc office2 = office;
        office2.pid = 4343;
        Proc holding = office2;
        holding.held = {"{d}/report.odt"};
        const File report{"{d}/report.odt", "PK"}, lock{"{d}/.~lock.report.odt#", officeLockText()};
        QTest::newRow("LibreOffice's lock and the only soffice.bin")
            << Ps{shell, office} << Fs{report, lock} << none
            << QStringList{"4242 lockFile unknown {d}/report.odt {d}/.~lock.report.odt#"};
        // Either could be the one that edits, and neither has a tie to the document, so no row is
        // given instead of a guess.
        QTest::newRow("two soffice.bin, neither naming the document")
            << Ps{shell, office, office2} << Fs{report, lock} << none << none;
        QTest::newRow("two soffice.bin, one holding the document")
            << Ps{office, holding} << Fs{report, lock} << none
            << QStringList{"4343 lockFile unknown {d}/report.odt {d}/.~lock.report.odt#"};
        // The launcher 4141 is the parent of 4242 and has the same argument. One row is wanted,
        // for soffice.bin, and none for the launcher's command line.
        QTest::newRow("the launcher and soffice.bin both naming the document")
            << Ps{{4141, {"/usr/lib/libreoffice/program/oosplash", "{d}/report.odt"}},
                  {4242,
                   {"/usr/lib/libreoffice/program/soffice.bin", "{d}/report.odt"},
                   "{o}",
                   {"{d}/report.odt"},
                   4141}}
            << Fs{report, lock} << none
            << QStringList{"4242 lockFile unknown {d}/report.odt {d}/.~lock.report.odt#"};
        QTest::newRow("LibreOffice's lock of another host")
            << Ps{shell, office} << Fs{report, {lock.path, officeLockText("elsewhere")}} << none
            << none;
        QTest::newRow("LibreOffice's lock with the host qualified")
            << Ps{shell, office} << Fs{report, {lock.path, officeLockText(thisHost() + ".lan")}}
            << none << QStringList{"4242 lockFile unknown {d}/report.odt {d}/.~lock.report.odt#"};
        QTest::newRow("LibreOffice's lock older than soffice.bin")
            << Ps{shell, office} << Fs{report, {lock.path, lock.content, File::Kind::file, 3600}}
            << none << none;
        QTest::newRow("LibreOffice's lock cut short")
            << Ps{shell, office} << Fs{report, {lock.path, lock.content.chopped(1)}} << none
            << none;

        // Kate's swap file: no pid either.
        const Proc kate{4242, {"kate"}};
        // The second kate holds the swap file open. That settles which of the two is meant and
        // also leads to the folder, so the row with both needs no shell on the drive.
        Proc kate2 = kate;
        kate2.pid = 4343;
        kate2.held = {"{d}/.notes.txt.kate-swp"};
        const File kateFile{"{d}/.notes.txt.kate-swp", kateSwapBytes()};
        QTest::newRow("Kate's swap and the only kate")
            << Ps{shell, kate} << Fs{notes, kateFile} << none
            << QStringList{"4242 swapFile unsaved {d}/notes.txt {d}/.notes.txt.kate-swp"};
        QTest::newRow("two kates, one holding the swap")
            << Ps{kate, kate2} << Fs{notes, kateFile} << none
            << QStringList{"4343 swapFile unsaved {d}/notes.txt {d}/.notes.txt.kate-swp"};
        QTest::newRow("Kate's swap and no kate")
            << Ps{shell} << Fs{notes, kateFile} << none << none;
        QTest::newRow("Kate's swap of another version")
            << Ps{shell, kate} << Fs{notes, {kateFile.path, kateSwapBytes("Kate Swap File 1.0")}}
            << none << none;
    }
    void finder() {
        QFETCH(QList<FakeProcess>, processes);
        QFETCH(QList<FakeFile>, files);
        QFETCH(QStringList, alsoLookIn);
        QFETCH(QStringList, found);
        // A new world for each row, so that no process or file of an earlier case is left to be
        // found.
        FakeWorld world;
        QVERIFY(world.valid());
        for (const FakeProcess& p : processes)
            QVERIFY(world.add(p));
        for (const FakeFile& f : files)
            QVERIFY(world.add(f));
        QStringList folders;
        for (const QString& f : alsoLookIn)
            folders << world.expand(f);
        // The folder names are expanded before the search and the rows shortened after it, so the
        // finder itself sees only real paths.
        QCOMPARE(world.describe(editedFilesOn(world.drive(), world.proc(), folders)), found);
    }

    // A mount point given with a slash at its end, or not absolute.
    void mountPointForms() {
        FakeWorld world;
        QVERIFY(world.add(FakeProcess{4242, {"nano", "{d}/notes.txt"}}));
        QVERIFY(world.add(FakeFile{"{d}/notes.txt", "x"}));
        const QStringList wanted{"4242 commandLine unknown {d}/notes.txt"};
        // The expected row is the same with and without the slash, so a doubled slash may not show
        // up in the path.
        QCOMPARE(world.describe(editedFilesOn(world.drive() + '/', world.proc())), wanted);
        // A relative mount point and a /proc that is not there give an empty list, not an error.
        QVERIFY(editedFilesOn("drive", world.proc()).isEmpty());
        QVERIFY(editedFilesOn(world.drive(), world.proc() + "/absent").isEmpty());
    }

    // The real editors, each in a terminal of its own with its working folder off the drive,
    // editing a file on a temporary folder that stands in for the drive; the finder reads the
    // real /proc.
    void realEditors_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("found"); // with "{pid}" for the editor's
        // "-u NONE" keeps vim from reading settings and "-i NONE" from reading or writing its
        // history, so the tester's own set-up cannot move the swap file.
        const QStringList vim{"-u", "NONE", "-i", "NONE", "{f}"};
        // The "i" starts inserting and the escape at the end leaves it again, so the text that
        // changes is "hello".
        QTest::newRow("vim with unsaved changes")
            << "vim" << vim << QByteArray("ihello\x1b")
            << "{pid} swapFile unsaved {d}/notes.txt {d}/.notes.txt.swp";
        QTest::newRow("vim with nothing changed")
            << "vim" << vim << QByteArray()
            << "{pid} swapFile none {d}/notes.txt {d}/.notes.txt.swp";
        // Debian's nano writes no lock file unless asked to: its command line is all there is.
        QTest::newRow("nano as it starts")
            << "nano" << QStringList{"--ignorercfiles", "{f}"} << QByteArray("hello")
            << "{pid} commandLine unknown {d}/notes.txt";
        QTest::newRow("nano with lock files")
            << "nano" << QStringList{"--ignorercfiles", "--locking", "{f}"} << QByteArray("hello")
            << "{pid} lockFile unsaved {d}/notes.txt {d}/.notes.txt.swp";
        // "-nw" keeps emacs in the terminal instead of a window, and "-Q" skips the settings that
        // could turn its lock files off.
        QTest::newRow("emacs") << "emacs" << QStringList{"-nw", "-Q", "{f}"} << QByteArray("hello")
                               << "{pid} lockFile unsaved {d}/notes.txt {d}/.#notes.txt";
    }
    void realEditors() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, keys);
        QFETCH(QString, found);
        // The macro joins its argument to other string literals, so it cannot take the variable.
        // That is why each name is written out; a new program in the table needs a line here too.
        if (program == "vim") REQUIRE_PROGRAM("vim");
        if (program == "nano") REQUIRE_PROGRAM("nano");
        if (program == "emacs") REQUIRE_PROGRAM("emacs");
        FakeWorld world; // its drive and the folder elsewhere only: /proc is the real one
        QVERIFY(world.add(FakeFile{"{d}/notes.txt", "hello\n"}));
        QStringList argv{program};
        // Taken by value because replace changes the text. "{f}" becomes "{d}/notes.txt" first,
        // and expand then turns that into the real path.
        for (QString a : arguments)
            argv << world.expand(a.replace("{f}", "{d}/notes.txt"));
        // Declared after the world, so it is destroyed first: the editor is dead before its
        // folders are removed. Its home is the folder elsewhere too, which keeps its own files off
        // the drive.
        TerminalProgram editor(argv, world.other(), world.other());
        QVERIFY(editor.started());
        const QStringList wanted{found.replace("{pid}", QString::number(editor.pid()))};
        const auto look = [&] { return world.describe(editedFilesOn(world.drive())); };
        // Keys typed before the editor has set up its terminal may be taken for its answers.
        editor.settle(1500);
        editor.type(keys);
        // The trace may come well after the keys: vim writes its swap file only after a pause or a
        // number of typed characters. The wait ends as soon as the row fits, so the 20 seconds are
        // spent only on a failure.
        QCOMPARE(waitFor(wanted, look, &editor, 20000), wanted);
    }

    // LibreOffice started headless on a document of the drive: its lock has no pid, and the
    // soffice.bin that holds the document (not the launcher that names it too) is found.
    void realLibreOffice() {
        REQUIRE_PROGRAM("soffice");
        FakeWorld world;
        QVERIFY(world.add(FakeFile{"{d}/report.txt", "report\n"}));
        QProcess office;
        // Runs in the child before the program starts and makes it the leader of a new process
        // group. Its pid is then also the group's number, shared by what it starts in turn.
        office.setChildProcessModifier([] { ::setpgid(0, 0); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", world.other());
        office.setProcessEnvironment(environment);
        office.setWorkingDirectory(world.other());
        // A profile of its own makes this a separate instance; with a shared one, a LibreOffice
        // that already runs could take over the document. The path starts with a slash, so the
        // address gets its three slashes.
        office.start("soffice", {"--headless", "--norestore", "--nologo",
                                 "-env:UserInstallation=file://" + world.other() + "/profile",
                                 world.drive() + "/report.txt"});
        QVERIFY(office.waitForStarted());
        const int group = int(office.processId());
        // Ends what was started, whatever the test's outcome.
        const auto end = qScopeGuard([&] {
            ::kill(-group, SIGKILL);
            // Collects the launcher once the group has been killed, so that the QProcess is not
            // destroyed while it still runs.
            office.waitForFinished();
        });
        // Waits for a lock file's row and not just for any row, because the command line names the
        // document before LibreOffice has written its lock.
        const auto locked = [](const QList<EditedFile>& found) {
            return std::any_of(found.begin(), found.end(), [](const EditedFile& f) {
                return f.trace == EditedFile::Trace::lockFile;
            });
        };
        QList<EditedFile> found;
        for (QDeadlineTimer deadline(90000); !locked(found) && !deadline.hasExpired();) {
            QThread::msleep(200);
            found = editedFilesOn(world.drive());
        }
        // Has to come before first(), which must not be called on an empty list; on a timeout the
        // test ends here.
        QCOMPARE(found.size(), 1);
        const int pid = found.first().pid;
        QCOMPARE(world.describe(found),
                 QStringList{QStringLiteral("%1 lockFile unknown {d}/report.txt "
                                            "{d}/.~lock.report.txt#")
                                 .arg(pid)});
        // The real /proc also shows any other LibreOffice on the machine. The group proves that
        // the pid found belongs to this run, and the name below that it is not the launcher.
        QCOMPARE(::getpgid(pid), group); // of what was started here
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        QCOMPARE(comm.readAll(), QByteArray("soffice.bin\n"));
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The include after it brings in
// the generated code for the Q_OBJECT class, which is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestEditedFiles)
#include "tst_editedfiles.moc"
