// What Tarnwick says to a Wayland compositor, without one: sway's IPC framing, the tree it
// answers and the commands sent to it, and the KWin script with what goes into it, hostile input
// included. The same code runs against real compositors in tst_waylandquit.
#include "platform/linux/KWinScripting.h"
#include "platform/linux/SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cstring>

namespace {

// A header as sway writes it: the magic, then length and type in the machine's byte order.
QByteArray header(quint32 length, quint32 type) {
    // Builds 14 bytes: the 6 characters of the magic without their closing zero, then two 4-byte
    // numbers. Rows below rely on that size when they cut the payload out with mid(14).
    QByteArray out("i3-ipc");
    // The length counts the payload alone, not the 14 bytes of the header. Copying the number's
    // own bytes gives the machine's byte order without any conversion.
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    return out;
}

// Gives an empty array when the file can't be opened, which also happens when TARNWICK_SOURCE_DIR
// is not set. A test that uses it must check for empty first, or a missing fixture looks like a
// tree without windows.
QByteArray fixture(const char* name) {
    QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + "/tests/fixtures/sway/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A reply address that scriptText accepts: a unique bus name, the object path and a token. The
// hostile rows replace one part of it at a time, so a refusal can be put down to that part.
const KWinScripting::ReplyTo goodReply{":1.42", "/io/tarnwick/KWinScript", "0123456789abcdef"};

// The request object a script starts with, as a script engine would read it.
QJsonObject requestIn(const QString& script) {
    // The script has to begin with exactly this text. Any other beginning gives an empty object,
    // and the comparisons of its values then fail.
    const QString start = QStringLiteral("const request = ");
    if (!script.startsWith(start)) return {};
    // The first "};" ends the request, and the slice keeps the brace but drops the semicolon. A
    // window id inside the request ends in a brace and a quote, so it does not end the slice
    // early. A request value that held "};" would.
    const qsizetype end = script.indexOf(QStringLiteral("};"));
    return QJsonDocument::fromJson(script.mid(start.size(), end + 1 - start.size()).toUtf8())
        .object();
}

} // namespace

// The slots share no members, so they can run singly and in any order. Qt Test pairs a slot with
// the one of the same name plus _data and runs it once per row.
class TestCompositorProtocols : public QObject {
    Q_OBJECT

  private slots:
    void framesAreWhatSwayReads() {
        // The text "[pid=42] kill" has 13 bytes and running a command is type 0, hence header(13,
        // 0). Asking for the tree carries no payload, so its frame is the bare header with length
        // 0 and type 4.
        const QByteArray framed = SwayIpc::frame(SwayIpc::Type::runCommand, "[pid=42] kill");
        QCOMPARE(framed, header(13, 0) + "[pid=42] kill");
        QCOMPARE(SwayIpc::frame(SwayIpc::Type::getTree, {}), header(0, 4));
        QCOMPARE(SwayIpc::frame(SwayIpc::Type::subscribe, "[\"window\"]"),
                 header(10, 2) + "[\"window\"]");
    }

    // Each row is a receive buffer as a socket might leave it. The columns after it give what
    // takeMessage returns, whether it reports damage, and what it must leave behind for the next
    // read.
    void messagesAreTakenWhole_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("left"); // what stays in the buffer
        // The 18 is the byte count of the JSON that follows. A change to that text needs a new
        // number here, or the row turns into an incomplete message.
        const QByteArray answer = header(18, 0) + "[{\"success\":true}]";
        QTest::newRow("one answer")
            << answer << true << false << 0u << answer.mid(14) << QByteArray();
        // One call takes one message. The event behind it declares 2 bytes but has 1 so far, so
        // its header and that byte must stay in the buffer untouched until more arrives.
        QTest::newRow("an answer and part of an event")
            << answer + header(2, SwayIpc::eventBit | 3) + "{" << true << false << 0u
            << answer.mid(14) << header(2, SwayIpc::eventBit | 3) + "{";
        // The type is compared with the event bit still set. That bit is what tells an event apart
        // from an answer with the same low number.
        QTest::newRow("an event") << header(2, SwayIpc::eventBit | 3) + "{}" << true << false
                                  << (SwayIpc::eventBit | 3) << QByteArray("{}") << QByteArray();
        QTest::newRow("empty payload")
            << header(0, 4) << true << false << 4u << QByteArray() << QByteArray();
        QTest::newRow("nothing yet")
            << QByteArray() << false << false << 0u << QByteArray() << QByteArray();
        QTest::newRow("part of the magic")
            << QByteArray("i3-") << false << false << 0u << QByteArray() << QByteArray("i3-");
        // The header promises 16 bytes and 7 have come. This is not damage, merely early: nothing
        // is taken and the header stays too, since the next attempt needs it again.
        QTest::newRow("header without its payload")
            << header(16, 0) + "[{\"succ" << false << false << 0u << QByteArray()
            << header(16, 0) + "[{\"succ";
        // Bytes that can't become the magic are damage at once, while "i3-" above may still grow
        // into it. The buffer is left as it was in both cases.
        QTest::newRow("not the magic") << QByteArray("HTTP/1.1 200 OK\r\n") << false << true << 0u
                                       << QByteArray() << QByteArray("HTTP/1.1 200 OK\r\n");
        // The length is refused from the header alone. Treating it as incomplete would mean
        // waiting for about 4 GiB of payload.
        QTest::newRow("a length beyond any tree") << header(0xffffffffu, 4) << false << true << 0u
                                                  << QByteArray() << header(0xffffffffu, 4);
    }
    void messagesAreTakenWhole() {
        QFETCH(QByteArray, buffer);
        QFETCH(bool, taken);
        QFETCH(bool, damaged);
        QFETCH(quint32, type);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, left);
        // Starts as false so that a true afterwards must come from takeMessage. The buffer is a
        // local copy of the row's value, which the call shortens in place by what it took.
        bool seenDamaged = false;
        const auto message = SwayIpc::takeMessage(buffer, seenDamaged);
        QCOMPARE(message.has_value(), taken);
        QCOMPARE(seenDamaged, damaged);
        if (message) {
            QCOMPARE(message->type, type);
            QCOMPARE(message->payload, payload);
        }
        // Checked for taken, incomplete and damaged buffers alike, since a reader that drops or
        // keeps the wrong bytes would misread whatever comes next.
        QCOMPARE(buffer, left);
    }

    // A tree sway 1.7 answered, headless, with Mousepad asked to close while its text was
    // unsaved: its window and its question, one process.
    void treeGivesTheViews() {
        // An empty result would mean that the fixture was not found, so it is ruled out before the
        // tree is read.
        const QByteArray tree = fixture("tree-save-question.json");
        QVERIFY(!tree.isEmpty());
        const QList<SwayIpc::Window> windows = SwayIpc::windowsOfTree(tree);
        QCOMPARE(windows.size(), 2);
        // Both windows have process 13897 and the app id "mousepad", so the ids 9 and 10 are what
        // tells them apart here.
        QCOMPARE(windows[0], (SwayIpc::Window{9, 13897, "mousepad", false}));
        QCOMPARE(windows[1], (SwayIpc::Window{10, 13897, "mousepad", false}));
    }

    void treeOfEveryKind_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QStringList>("appIds");
        // A client under Xwayland has a null app_id, so the name comes from its window properties.
        // The class "mpv" is used and not the instance "gl".
        QTest::newRow("X11 client under Xwayland: its class")
            << QByteArray(R"({"id":1,"type":"root","nodes":[{"id":7,"type":"con","pid":300,)"
                          R"("shell":"xwayland","app_id":null,"window_properties":)"
                          R"({"class":"mpv","instance":"gl"}}]})")
            << QList<qint64>{7} << QStringList{"mpv"};
        // Container 5 has children and no pid, so it is walked through but not listed. Its child 6
        // is the window.
        QTest::newRow("split container holds no client")
            << QByteArray(R"({"id":1,"type":"root","nodes":[{"id":5,"type":"con","nodes":[)"
                          R"({"id":6,"type":"con","pid":301,"app_id":"gedit"}]}]})")
            << QList<qint64>{6} << QStringList{"gedit"};
        // Floating windows hang under "floating_nodes" and not under "nodes". A walk that follows
        // one of the two lists would lose window 8.
        QTest::newRow("scratchpad and floating")
            << QByteArray(R"({"id":1,"type":"root","nodes":[{"id":2,"type":"workspace",)"
                          R"("floating_nodes":[{"id":8,"type":"floating_con","pid":302,)"
                          R"("app_id":"org.kde.kwrite"}]}]})")
            << QList<qint64>{8} << QStringList{"org.kde.kwrite"};
        // Pid 0 is no process that could be asked to close, so the node is left out. The two rows
        // after it show that an answer of another shape gives an empty list as well.
        QTest::newRow("no pid, no window")
            << QByteArray(R"({"id":1,"type":"root","nodes":[{"id":9,"type":"con","pid":0}]})")
            << QList<qint64>{} << QStringList{};
        QTest::newRow("not a tree") << QByteArray("[1,2]") << QList<qint64>{} << QStringList{};
        QTest::newRow("not JSON") << QByteArray("\x01\x02") << QList<qint64>{} << QStringList{};
    }
    void treeOfEveryKind() {
        QFETCH(QByteArray, json);
        QFETCH(QList<qint64>, ids);
        QFETCH(QStringList, appIds);
        // The two lists are filled in the order of the windows, so entry n of one belongs to entry
        // n of the other. Comparing both also checks that nothing was listed twice.
        QList<qint64> seenIds;
        QStringList seenAppIds;
        for (const SwayIpc::Window& w : SwayIpc::windowsOfTree(json)) {
            seenIds << w.id;
            seenAppIds << w.appId;
        }
        QCOMPARE(seenIds, ids);
        QCOMPARE(seenAppIds, appIds);
    }

    // The command is built from a number alone, so no text from a window can reach sway's command
    // parser. Pids of 1 and below give an empty command: 4242 becomes "[pid=4242] kill", and -5
    // becomes nothing.
    void commandsNameOnlyNumbers_data() {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("a process") << 4242 << QByteArray("[pid=4242] kill");
        QTest::newRow("init") << 1 << QByteArray();
        QTest::newRow("zero, which no process has") << 0 << QByteArray();
        QTest::newRow("negative") << -5 << QByteArray();
    }
    void commandsNameOnlyNumbers() {
        QFETCH(int, pid);
        QFETCH(QByteArray, command);
        QCOMPARE(SwayIpc::closeProcessCommand(pid), command);
    }

    void commandAnswers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("done") << QByteArray(R"([{"success":true}])") << true;
        QTest::newRow("no such window")
            << QByteArray(R"([{"success":false,"error":"No matching node."}])") << false;
        // An answer holds one result per command, and a single failure makes the whole answer a
        // failure.
        QTest::newRow("one of two failed")
            << QByteArray(R"([{"success":true},{"success":false}])") << false;
        // An empty list reports no success, so it counts as a failure although none of its entries
        // failed.
        QTest::newRow("empty") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("ok") << false;
    }
    void commandAnswers() {
        QFETCH(QByteArray, json);
        QFETCH(bool, succeeded);
        QCOMPARE(SwayIpc::succeeded(json), succeeded);
    }

    void scriptCarriesTheRequestAsJson() {
        // The first argument holds the pids, the window ids and whether to close. The values must
        // come back unchanged from the JSON at the head of the script.
        const QString script = KWinScripting::scriptText(
            {{4242, 77}, {"{4435caec-846e-4ac6-8d9b-1d0190608d6d}"}, true}, goodReply);
        const QJsonObject request = requestIn(script);
        QCOMPARE(request.value("pids").toArray(), (QJsonArray{4242, 77}));
        QCOMPARE(request.value("windows").toArray(),
                 (QJsonArray{"{4435caec-846e-4ac6-8d9b-1d0190608d6d}"}));
        QCOMPARE(request.value("close").toBool(), true);
        QCOMPARE(request.value("service").toString(), goodReply.service);
        QCOMPARE(request.value("token").toString(), goodReply.token);
        // The body reads nothing but the request: no value of it is spliced into the code.
        const QString body = script.mid(script.indexOf("};") + 2);
        // The body is what follows the first "};". Finding 4242 or :1.42 there would mean that a
        // value had been written into the code itself.
        QVERIFY(!body.contains("4242"));
        QVERIFY(!body.contains(":1.42"));
        QVERIFY(body.contains("w.closeWindow()"));
        QVERIFY(body.contains("request.pids.indexOf(w.pid)"));
    }

    void listingClosesNothing() {
        const QString script = KWinScripting::scriptText({}, goodReply);
        const QJsonObject request = requestIn(script);
        // The fallback true makes a missing "close" key fail the comparison. The script must state
        // false outright, even for a request built from defaults.
        QCOMPARE(request.value("close").toBool(true), false);
        QCOMPARE(request.value("pids").toArray(), QJsonArray());
    }

    void windowIdsAreKWinsOwnForm() {
        // A UUID in any of its spellings goes in as KWin spells it.
        const QString script = KWinScripting::scriptText(
            {{4242}, {"4435CAEC-846E-4AC6-8D9B-1D0190608D6D"}, true}, goodReply);
        // The id goes in as upper case without braces and comes out as lower case with them. The
        // script compares text, so another spelling would match no window.
        QCOMPARE(requestIn(script).value("windows").toArray(),
                 (QJsonArray{"{4435caec-846e-4ac6-8d9b-1d0190608d6d}"}));
    }

    // In each row one value is bad and the others would pass, so a lost check shows up as exactly
    // one failing row.
    void hostileInputMakesNoScript_data() {
        QTest::addColumn<QList<int>>("pids");
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        const QString service = goodReply.service, path = goodReply.path, token = goodReply.token;
        QTest::newRow("init as a pid")
            << QList<int>{1} << QStringList{} << service << path << token;
        // One bad pid refuses the whole request. The valid 42 beside it must not lead to a script
        // for the remaining processes.
        QTest::newRow("negative pid")
            << QList<int>{42, -1} << QStringList{} << service << path << token;
        QTest::newRow("window id breaking out of a string")
            << QList<int>{42} << QStringList{"\"); workspace.activeWindow.closeWindow(); (\""}
            << service << path << token;
        QTest::newRow("window id that is a title")
            << QList<int>{42} << QStringList{"Untitled * — KWrite"} << service << path << token;
        // The reply must go to a unique name such as :1.42, which belongs to one connection. A
        // well-known name can change its owner.
        QTest::newRow("service that is a well-known name")
            << QList<int>{42} << QStringList{} << "org.kde.KWin" << path << token;
        QTest::newRow("service with script in it")
            << QList<int>{42} << QStringList{} << ":1.42\"+callDBus()+\"" << path << token;
        QTest::newRow("another object path")
            << QList<int>{42} << QStringList{} << service << "/org/kde/KWin" << token;
        QTest::newRow("token with a quote")
            << QList<int>{42} << QStringList{} << service << path << "abcdef12\"";
        QTest::newRow("token with a line break")
            << QList<int>{42} << QStringList{} << service << path << "abcdef12\nx";
        // Both characters of this token are allowed ones, so its length alone is what refuses it.
        QTest::newRow("short token") << QList<int>{42} << QStringList{} << service << path << "ab";
    }
    void hostileInputMakesNoScript() {
        QFETCH(QList<int>, pids);
        QFETCH(QStringList, windows);
        QFETCH(QString, service);
        QFETCH(QString, path);
        QFETCH(QString, token);
        // An empty text stands for refusal. Closing is switched on here, so these are the requests
        // where a slip would do harm.
        QCOMPARE(KWinScripting::scriptText({pids, windows, true}, {service, path, token}),
                 QString());
    }

    // When "parsed" is false the last two columns are not compared, as there is no answer to read
    // them from.
    void answersAreParsed_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QList<int>>("pids");
        // Two windows of process 13017 give that pid twice. The list has an entry per window and
        // duplicates are kept.
        QTest::newRow("a closed window and its dialog")
            << R"({"closed":1,"windows":[{"id":"{4435caec-846e-4ac6-8d9b-1d0190608d6d}",)"
               R"("pid":13017,"resourceClass":"org.kde.kwrite","resourceName":"kwrite",)"
               R"("closeable":true,"desktop":false},{"id":"{08c85ba0-e0d0-488f-bca2-48dba123daa9}",)"
               R"("pid":13017,"resourceClass":"org.kde.kwrite","resourceName":"kwrite",)"
               R"("closeable":true,"desktop":false}]})"
            << true << 1 << QList<int>{13017, 13017};
        // The window with pid 0 is dropped, yet the answer as a whole stays valid. A missing
        // "windows" list, two rows further on, makes it invalid even though it has a "closed"
        // count.
        QTest::newRow("a window without a client")
            << R"({"closed":0,"windows":[{"pid":0}]})" << true << 0 << QList<int>{};
        QTest::newRow("no windows") << R"({"closed":0,"windows":[]})" << true << 0 << QList<int>{};
        QTest::newRow("no list") << R"({"closed":3})" << false << 0 << QList<int>{};
        QTest::newRow("not JSON") << "done" << false << 0 << QList<int>{};
    }
    // Standing between a _data slot and its test changes nothing, because Qt Test pairs slots by
    // name.
    void questionsAreTold() {
        const auto answer = KWinScripting::parseAnswer(
            R"({"closed":1,"windows":[{"id":"{4435caec-846e-4ac6-8d9b-1d0190608d6d}","pid":7,)"
            R"("closeable":true,"question":false},{"id":"{08c85ba0-e0d0-488f-bca2-48dba123daa9}",)"
            R"("pid":7,"closeable":true,"question":true}]})");
        QVERIFY(answer);
        QCOMPARE(answer->windows.size(), 2);
        QVERIFY(!answer->windows[0].question);
        QVERIFY(answer->windows[1].question);
        // The script closes no question, whatever it was asked.
        const QString script = KWinScripting::scriptText({{7}, {}, true}, goodReply);
        // This compares the text of the script, so a rewording of the condition there has to be
        // repeated here, even if its meaning stays the same.
        QVERIFY(script.contains("w.closeable && !desktop && !question"));
    }

    void answersAreParsed() {
        QFETCH(QString, json);
        QFETCH(bool, parsed);
        QFETCH(int, closed);
        QFETCH(QList<int>, pids);
        const auto answer = KWinScripting::parseAnswer(json);
        QCOMPARE(answer.has_value(), parsed);
        // Rows that expect no answer end here. The comparison before it has already settled
        // whether having none is right.
        if (!answer) return;
        QCOMPARE(answer->closed, closed);
        QList<int> seen;
        for (const KWinScripting::Window& w : answer->windows)
            seen << w.pid;
        QCOMPARE(seen, pids);
    }

    void watchScriptCarriesOnlyTheReplyAddress() {
        const QString script = KWinScripting::watchScriptText(goodReply);
        const QJsonObject request = requestIn(script);
        QCOMPARE(request.value("service").toString(), goodReply.service);
        QCOMPARE(request.value("token").toString(), goodReply.token);
        const QString body = script.mid(script.indexOf("};") + 2);
        QVERIFY(!body.contains(":1.42"));
        QVERIFY(!body.contains("closeWindow"));
        // The script takes windowAdded where the workspace has it and clientAdded otherwise, so
        // that one text serves both kinds of KWin.
        QVERIFY(body.contains("workspace.windowAdded || workspace.clientAdded"));
        // A reply address Tarnwick did not make gives no script at all.
        QCOMPARE(KWinScripting::watchScriptText({"org.kde.KWin", goodReply.path, goodReply.token}),
                 QString());
        // As in scriptText, each of the three parts is checked by itself: first the service, here
        // a token with a quote in it, then the path.
        QCOMPARE(KWinScripting::watchScriptText({goodReply.service, goodReply.path, "x\");"}),
                 QString());
        QCOMPARE(KWinScripting::watchScriptText({goodReply.service, "/", goodReply.token}),
                 QString());
    }

    void scriptPathsOfBothKWins() {
        // The two kinds of KWin put script 3 at different object paths. Both come back, in this
        // order, so a caller can try one after the other.
        QCOMPARE(KWinScripting::scriptPaths(3), (QStringList{"/3", "/Scripting/Script3"}));
    }
};

QTEST_GUILESS_MAIN(TestCompositorProtocols)
#include "tst_compositorprotocols.moc"
