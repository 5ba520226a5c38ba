#include "ChatWindow.h"
#include "StreamSocket.h"
#include "TcpLinkProbe.h"
#include "frmMain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Addresses of the benchmarking range, on a veth pair between two network
// namespaces that the test makes: nothing of it is seen outside them.
const QString ClientAddress = u"198.18.13.1"_s;
const QString ServerAddress = u"198.18.13.2"_s;
constexpr quint16 ServerPort = 8040;
const QString ClientLink = u"zarp-client"_s;
const QString ServerLink = u"zarp-server"_s;

constexpr int CommandTimeoutMs = 10'000;

// Runs one of iproute2's or nftables' commands in the given namespace (the
// test thread's own when netns is empty).
bool run(const QString &netns, QStringList command)
{
    if (!netns.isEmpty())
        command = QStringList{u"nsenter"_s, u"--net="_s + netns} + command;
    QProcess process;
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(CommandTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(command.join(u' ')), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The server: on a thread of its own, in a network namespace of its own, it
// accepts connections on ServerAddress and keeps everything it receives.
class NamespacePeer final
{
public:
    NamespacePeer()
    {
        m_thread = std::thread([this] { serve(); });
        m_netns = m_namespaceMade.get_future().get();
    }
    ~NamespacePeer()
    {
        m_stopping = true;
        if (!m_listenAsked)
            m_listen.set_value();
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(NamespacePeer)

    /// The peer thread's namespace, as a path for nsenter; empty if none could be made.
    [[nodiscard]] QString netns() const { return m_netns; }
    /// Starts listening, once the namespace's side of the link is set up.
    bool listen()
    {
        m_listenAsked = true;
        m_listen.set_value();
        return m_listening.get_future().get();
    }
    [[nodiscard]] int accepted() const { return m_accepted.load(); }
    [[nodiscard]] QByteArray received() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void serve()
    {
        if (::unshare(CLONE_NEWNET) != 0) {
            m_namespaceMade.set_value(QString());
            return;
        }
        m_namespaceMade.set_value(u"/proc/%1/task/%2/ns/net"_s.arg(::getpid()).arg(::gettid()));
        std::future<void> go = m_listen.get_future();
        if (go.wait_for(std::chrono::milliseconds(CommandTimeoutMs * 4)) != std::future_status::ready
            || m_stopping) {
            m_listening.set_value(false);
            return;
        }
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(ServerPort);
        ::inet_pton(AF_INET, qPrintable(ServerAddress), &address.sin_addr);
        const bool ok = listener >= 0
                        && ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                        && ::listen(listener, 4) == 0;
        m_listening.set_value(ok);
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        // Polls in short steps until the test ends, and an hour at the most.
        for (int step = 0; ok && !m_stopping && step < 36'000; ++step) {
            if (::poll(watched.data(), watched.size(), 100) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    watched.push_back({connection, POLLIN, 0});
                    ++m_accepted;
                }
            }
            for (auto it = watched.begin() + 1; it != watched.end(); ++it) {
                if (!(it->revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t got = ::recv(it->fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    const std::lock_guard lock(m_mutex);
                    m_received.append(buffer, got);
                } else {
                    it->events = 0; // ended: kept open, no longer read
                }
            }
        }
        for (const pollfd &entry : watched) {
            if (entry.fd >= 0)
                ::close(entry.fd);
        }
    }

    std::thread m_thread;
    std::promise<QString> m_namespaceMade;
    std::promise<void> m_listen;
    std::promise<bool> m_listening;
    bool m_listenAsked = false;
    QString m_netns;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

// nftables rules that drop every packet arriving at either end of the link:
// the connection stays open on both sides, and nothing gets through.
QStringList partitionRules(const QString &link)
{
    return {u"nft"_s, u"add table netdev zarp_partition; "
                      "add chain netdev zarp_partition drop_all "
                      "{ type filter hook ingress device %1 priority 0; policy drop; }"_s.arg(link)};
}
const QStringList HealRules{u"nft"_s, u"delete table netdev zarp_partition"_s};

enum class Traffic { Idle, LineSent };

} // namespace

Q_DECLARE_METATYPE(Traffic)

// Links that die without a word: the server's machine gone, a cable pulled,
// a router that forgot the connection. The window must notice and say so.
//
// The test thread moves into a network namespace of its own, the server's
// thread into another, and a veth pair joins them; a partition is a rule at
// both ends that drops every packet. Both namespaces go with the test
// program, whatever happens to it.
class tst_DeadLinks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NamespacePeer> m_peer;
    QString m_whyNot; // why the link could not be made, if it could not
    bool m_partitioned = false;

    // The timings the window's socket is given. With ZARP_DEAD_LINK_DEFAULTS
    // set, the product's own, to measure them; otherwise short ones.
    static bool productTimings() { return qEnvironmentVariableIsSet("ZARP_DEAD_LINK_DEFAULTS"); }
    static DeadLinkTimings timings()
    {
        if (productTimings())
            return {};
        return {.idle = 1s, .probeInterval = 1s, .probes = 2, .unacknowledged = 3s};
    }

    bool partition(bool cut)
    {
        m_partitioned = cut;
        if (!cut)
            return run(QString(), HealRules) && run(m_peer->netns(), HealRules);
        return run(QString(), partitionRules(ClientLink)) && run(m_peer->netns(), partitionRules(ServerLink));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::unshare(CLONE_NEWNET) != 0) {
            m_whyNot = u"no network namespace can be made here (needs root): %1"_s.arg(
                QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        m_peer = std::make_unique<NamespacePeer>();
        if (m_peer->netns().isEmpty()) {
            m_whyNot = u"the server's thread cannot have a network namespace of its own"_s;
            return;
        }
        const QString client; // this thread's namespace
        const QString server = m_peer->netns();
        const bool linked =
            run(client, {u"ip"_s, u"link"_s, u"add"_s, ClientLink, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
                         ServerLink, u"netns"_s, server})
            && run(client, {u"ip"_s, u"addr"_s, u"add"_s, ClientAddress + u"/30"_s, u"dev"_s, ClientLink})
            && run(client, {u"ip"_s, u"link"_s, u"set"_s, ClientLink, u"up"_s})
            && run(server, {u"ip"_s, u"addr"_s, u"add"_s, ServerAddress + u"/30"_s, u"dev"_s, ServerLink})
            && run(server, {u"ip"_s, u"link"_s, u"set"_s, ServerLink, u"up"_s});
        if (!linked || !m_peer->listen())
            m_whyNot = u"the veth link between the namespaces could not be set up (iproute2, nsenter)"_s;
        else if (!partition(true) || !partition(false))
            m_whyNot = u"nftables cannot drop packets here (is the nftables package installed?)"_s;
    }

    void init()
    {
        if (!m_whyNot.isEmpty())
            QSKIP(qPrintable(m_whyNot));
    }

    // A failed check must not leave the link cut for the next one.
    void cleanup()
    {
        if (m_partitioned)
            partition(false);
    }

    void deadLinkIsReportedThenANewConnectionWorks_data()
    {
        QTest::addColumn<Traffic>("traffic");
        QTest::addColumn<int>("boundMs"); // the product's target, from the partition
        QTest::newRow("idle connection") << Traffic::Idle << 45'000;
        QTest::newRow("line sent into the partition") << Traffic::LineSent << 35'000;
    }
    void deadLinkIsReportedThenANewConnectionWorks()
    {
        QFETCH(Traffic, traffic);
        QFETCH(int, boundMs);
        Window win;
        win.w.Sock->SetDeadLinkTimings(timings());
        win.w.txtIP->setText(ServerAddress);
        win.connectTo(ServerPort);
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        const int acceptedBefore = m_peer->accepted();

        QVERIFY(partition(true));
        QElapsedTimer sincePartition;
        sincePartition.start();
        QSignalSpy errors(win.w.Sock, &StreamSocket::Error);
        if (traffic == Traffic::LineSent) {
            win.w.txtInput->setText(u"into the void"_s);
            QTest::keyClick(win.w.txtInput, Qt::Key_Return);
            QCOMPARE(win.w.txtInput->text(), QString()); // taken: the socket cannot know yet
        }
        // Well past the product's target, so that a slow machine still gets
        // its measurement printed rather than a bare failure.
        QVERIFY(errors.wait(2 * boundMs));
        const qint64 noticedMs = sincePartition.elapsed();
        qInfo("%s timings: dead link noticed %lld ms after the partition (%s); the product's target: %d ms",
              productTimings() ? "product" : "test", noticedMs, QTest::currentDataTag(), boundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!win.online(), LoopbackPeer::TimeoutMs);
        QVERIFY(win.verifyOffline());
        QCOMPARE(win.w.txtDisplay->textModel().text(),
                 QString(Window::heading() + u"- 서버가 응답하지 않습니다"_s));

        // The link back, a new connection, and a line that gets through.
        QVERIFY(partition(false));
        win.connectTo(ServerPort);
        QTRY_VERIFY_WITH_TIMEOUT(win.online(), LoopbackPeer::TimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->accepted(), acceptedBefore + 1, LoopbackPeer::TimeoutMs);
        win.w.txtInput->setText(u"back again"_s);
        QTest::keyClick(win.w.txtInput, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().endsWith("back again"), LoopbackPeer::TimeoutMs);
    }
};

QTEST_MAIN(tst_DeadLinks)
#include "tst_deadlinks.moc"
