// Stands in for an application that offers actions over the session D-Bus, as a GApplication
// does, and records in a file every action it is asked for and the termination signal:
//   quit_standin RECORD NAME PATH ACTIONS
// NAME "-" keeps it off the bus; ACTIONS is a comma-separated list. It writes "ready" once it
// can be asked, quits when its "quit" action is activated, and ends by itself after two minutes.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int recordFd = -1;
QStringList offered; // the actions it lists

void record(const QByteArray& line) {
    const QByteArray text = line + '\n';
    if (::write(recordFd, text.constData(), size_t(text.size())) < 0) std::perror("record");
}

extern "C" void onTerm(int) {
    static const char text[] = "signal 15\n";
    if (::write(recordFd, text, sizeof text - 1) < 0) _exit(2);
    _exit(0);
}

// What both interfaces do when an action is activated.
void activate(const char* how, const QString& name) {
    record(QByteArray(how) + ' ' + name.toUtf8());
    // After the reply has gone out.
    if (name == QLatin1String("quit") && offered.contains(name))
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace

class GtkActions : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gtk.Actions")
  public:
    explicit GtkActions(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  public slots:
    QStringList List() { return offered; }
    void Activate(const QString& name, const QVariantList&, const QVariantMap&) {
        activate("org.gtk.Actions.Activate", name);
    }
};

class FreedesktopApplication : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    explicit FreedesktopApplication(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  public slots:
    void Activate(const QVariantMap&) { record("org.freedesktop.Application.Activate"); }
    void ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
        activate("org.freedesktop.Application.ActivateAction", name);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s RECORD NAME PATH ACTIONS\n", argv[0]);
        return 1;
    }
    recordFd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (recordFd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::signal(SIGTERM, onTerm);
    const QString name = QString::fromLocal8Bit(argv[2]);
    offered = QString::fromLocal8Bit(argv[4]).split(u',', Qt::SkipEmptyParts);
    QObject root;
    new GtkActions(&root);
    new FreedesktopApplication(&root);
    if (name != QLatin1String("-")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerObject(QString::fromLocal8Bit(argv[3]), &root) ||
            !bus.registerService(name)) {
            std::fprintf(stderr, "cannot export %s: %s\n", argv[2],
                         qPrintable(bus.lastError().message()));
            return 1;
        }
    }
    record("ready");
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}

#include "quit_standin.moc"
