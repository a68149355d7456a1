#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// A macOS tool played by tests/fixtures/macos/fake-tool: each answer is given for one exact
// argument list, and every call is kept. One at a time: it owns FAKE_TOOL_DIR while it lives.
class FakeTool {
  public:
    FakeTool() { qputenv("FAKE_TOOL_DIR", m_dir.path().toUtf8()); }
    ~FakeTool() { qunsetenv("FAKE_TOOL_DIR"); }

    static QString program() { return QStringLiteral(TARNWICK_MACOS_FIXTURES "/fake-tool"); }
    // A recorded output kept under tests/fixtures/macos/recorded.
    static QByteArray recorded(const QString& name) {
        QFile file(QStringLiteral(TARNWICK_MACOS_FIXTURES "/recorded/") + name);
        if (!file.open(QIODevice::ReadOnly)) qFatal("no recorded output %s", qPrintable(name));
        return file.readAll();
    }

    // What the tool prints and how it exits when called with exactly these arguments; an empty
    // list stands for any call that has no answer of its own.
    void answer(const QStringList& arguments, const QByteArray& out, const QByteArray& err = {},
                int status = 0) const {
        const QString key = arguments.isEmpty() ? QStringLiteral("default") : keyOf(arguments);
        write(key + ".out", out);
        write(key + ".err", err);
        write(key + ".status", QByteArray::number(status));
    }

    // Every call so far, in order, each as its arguments.
    QList<QStringList> calls() const {
        QFile file(m_dir.filePath("calls"));
        QList<QStringList> calls;
        if (!file.open(QIODevice::ReadOnly)) return calls;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) calls << QString::fromUtf8(line).split(u'|');
        return calls;
    }

  private:
    // The file name the script derives from the arguments.
    static QString keyOf(const QStringList& arguments) {
        return arguments.join(u'_').replace(u'/', u'_').replace(u' ', u'_');
    }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
};
