// Asking an application's windows to close, on a real X server (Xvfb).
#include "fakes/XvfbDisplay.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/X11Windows.h"

#include <QtTest>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Windows made by the test itself, with the properties a row chooses; they go with the
// connection.
class WindowMaker {
  public:
    WindowMaker() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~WindowMaker() { xcb_disconnect(m_c); }
    bool connected() const { return !xcb_connection_has_error(m_c); }

    xcb_atom_t atom(const QByteArray& name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t found = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return found;
    }

    // A mapped top-level window that names pid as its process and takes WM_DELETE_WINDOW.
    xcb_window_t window(int pid, const QStringList& types = {},
                        xcb_window_t transientFor = XCB_WINDOW_NONE, bool modal = false) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t id = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char wmClass[] = "question\0Question";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        set(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, {uint32_t(pid)});
        set(id, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, {deleteWindow()});
        QList<uint32_t> typeAtoms;
        for (const QString& type : types)
            typeAtoms << atom("_NET_WM_WINDOW_TYPE_" + type.toLatin1());
        if (!typeAtoms.isEmpty()) set(id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, typeAtoms);
        if (transientFor != XCB_WINDOW_NONE)
            set(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {transientFor});
        if (modal) set(id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, {atom("_NET_WM_STATE_MODAL")});
        xcb_map_window(m_c, id);
        sync();
        return id;
    }

    void unmap(xcb_window_t window) {
        xcb_unmap_window(m_c, window);
        sync();
    }

    xcb_atom_t deleteWindow() { return atom("WM_DELETE_WINDOW"); }

    // The windows asked to close (WM_DELETE_WINDOW) within the next moment, as their client
    // hears it.
    QList<xcb_window_t> closeRequests() {
        QList<xcb_window_t> asked;
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        QTest::qWaitFor(
            [&] {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                        message->type == protocols && message->data.data32[0] == deleteWindow())
                        asked << message->window;
                    free(event);
                }
                return false;
            },
            500);
        return asked;
    }

  private:
    void set(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, const QList<uint32_t>& values) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, name, type, 32,
                            uint32_t(values.size()), values.constData());
    }
    // Every request so far has been carried out by the server.
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
};

std::optional<X11Windows::Window> listed(quint32 id) {
    for (const X11Windows::Window& w : X11Windows::list())
        if (w.id == id) return w;
    return std::nullopt;
}

} // namespace

class TestX11Windows : public QObject {
    Q_OBJECT
    XvfbDisplay m_server;
    QString m_display;

  private slots:
    void initTestCase() {
        if (const QString reason = XvfbDisplay::unavailableReason(); !reason.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("Xvfb is missing; ./test installs it");
            QSKIP(qPrintable(reason));
        }
        m_display = m_server.start();
        QVERIFY(!m_display.isEmpty());
    }

    void windowsAreAskedToClose() {
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ASAN_OPTIONS", "detect_leaks=0"); // the X libraries keep caches until exit
        app.setProcessEnvironment(env);
        app.start(qEnvironmentVariable("TARNWICK_TEST_BIN") + "/helpers/closable_window",
                  QStringList{});
        QVERIFY(app.waitForStarted());
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("shown"),
                                  app.readAllStandardError().constData(), 15000);

        qputenv("DISPLAY", m_display.toUtf8());
        const int ours = int(QCoreApplication::applicationPid());
        QVERIFY(!X11Windows::hasWindowsOf(ours));
        QVERIFY(!X11Windows::closeWindowsOf(ours)); // none of ours
        QVERIFY(X11Windows::hasWindowsOf(int(app.processId())));
        QVERIFY(X11Windows::closeWindowsOf(int(app.processId())));
        QVERIFY(app.waitForFinished(10000));
        // It closed as from its close button, not killed by a signal.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // What counts as a question an application asks: a dialog, a modal window, or a window
    // transient for another that says it is nothing else; not a transient toolbox or menu.
    void questionsAreDialogsModalOrTransientWindows_data() {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("question");
        QTest::newRow("a window without a type") << QStringList{} << false << false << false;
        QTest::newRow("a normal window") << QStringList{"NORMAL"} << false << false << false;
        QTest::newRow("a dialog") << QStringList{"DIALOG"} << false << false << true;
        QTest::newRow("a dialog over its window") << QStringList{"DIALOG"} << true << false << true;
        QTest::newRow("transient, without a type") << QStringList{} << true << false << true;
        QTest::newRow("transient, typed normal") << QStringList{"NORMAL"} << true << false << true;
        QTest::newRow("a modal window") << QStringList{"NORMAL"} << false << true << true;
        QTest::newRow("a transient utility window")
            << QStringList{"UTILITY"} << true << false << false;
        QTest::newRow("a transient toolbar") << QStringList{"TOOLBAR"} << true << false << false;
    }
    void questionsAreDialogsModalOrTransientWindows() {
        QFETCH(QStringList, types);
        QFETCH(bool, transient);
        QFETCH(bool, modal);
        QFETCH(bool, question);
        qputenv("DISPLAY", m_display.toUtf8());
        WindowMaker maker;
        QVERIFY(maker.connected());
        const int ours = int(QCoreApplication::applicationPid());
        const xcb_window_t main = maker.window(ours);
        const xcb_window_t made =
            maker.window(ours, types, transient ? main : XCB_WINDOW_NONE, modal);
        const auto window = listed(made);
        QVERIFY(window);
        QCOMPARE(window->pid, ours);
        QVERIFY(window->closable);
        QCOMPARE(window->question, question);
        QVERIFY(!listed(main).value().question);
    }

    // An application asked to quit has its windows asked to close once, its questions never:
    // closing a question answers it. Asked again, nothing more is sent.
    void anApplicationIsAskedOnceAndItsQuestionIsLeftOpen() {
        qputenv("DISPLAY", m_display.toUtf8());
        // The windows' process: a job of its own, so nothing above it counts as its launcher.
        QProcess holder;
        holder.setChildProcessModifier([] { ::setpgid(0, 0); });
        holder.start("/bin/sleep", {"60"});
        QVERIFY(holder.waitForStarted());
        auto stop = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        const int pid = int(holder.processId());
        WindowMaker maker;
        QVERIFY(maker.connected());
        const xcb_window_t main = maker.window(pid);
        const xcb_window_t other = maker.window(pid, {"NORMAL"});
        const xcb_window_t dialog = maker.window(pid, {"DIALOG"}, main, true);
        QTemporaryDir data;
        DesktopApplications apps("/proc", {data.path()});
        const AppRef app = apps.applicationForProcess(pid);
        QVERIFY(app);
        QCOMPARE(app->processIdentifier(), pid);
        QCOMPARE(app->openQuestion(), RunningApplication::OpenQuestion::open);
        QVERIFY(QCoro::waitFor(app->quitsPolitely()));

        app->terminate();
        QList<xcb_window_t> asked = maker.closeRequests();
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, (QList<xcb_window_t>{main, other}));
        QVERIFY(!asked.contains(dialog));
        app->terminate();
        QCOMPARE(maker.closeRequests(), QList<xcb_window_t>{});

        // Answered (its dialog gone), it shows no question.
        maker.unmap(dialog);
        QCOMPARE(app->openQuestion(), RunningApplication::OpenQuestion::none);
        QVERIFY(!app->isTerminated());
    }

    void noDisplayNoWindows() {
        qunsetenv("DISPLAY");
        QVERIFY(!X11Windows::closeWindowsOf(int(QCoreApplication::applicationPid())));
        QVERIFY(!X11Windows::closeWindowsOf(0));
        QVERIFY(!X11Windows::hasWindowsOf(int(QCoreApplication::applicationPid())));
    }
};

QTEST_GUILESS_MAIN(TestX11Windows)
#include "tst_x11windows.moc"
