// SPDX-License-Identifier: MIT
#include "tests/support/event_loop.h"
#include "ui/opened_url.h"
#include "ui/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Role = SingleInstance::Role;

struct InstanceRig {
    InstanceRig() { EXPECT_EQ(running.claim({}), Role::Running); }

    QTemporaryDir folder;
    QString path = folder.filePath("instance");
    SingleInstance running { path };
    QSignalSpy urls { &running, &SingleInstance::urlReceived };
    QSignalSpy raises { &running, &SingleInstance::raiseRequested };
};

TEST(SingleInstance, ALaterLaunchHandsItsURLOverAndTheRunningOneTakesItOnce)
{
    InstanceRig rig;
    {
        SingleInstance later(rig.path);
        EXPECT_EQ(later.claim("zumrel://device/1"), Role::HandedOver);
    }
    {
        SingleInstance plain(rig.path);
        EXPECT_EQ(plain.claim({}), Role::HandedOver);
    }
    support::processEventsUntil([&] { return rig.raises.count() == 2; });
    ASSERT_EQ(rig.urls.count(), 1);
    EXPECT_EQ(rig.urls.at(0).at(0).toString(), "zumrel://device/1");
    EXPECT_EQ(rig.raises.count(), 2) << "each hand-over brings the window forward";
}

TEST(SingleInstance, OnlyTheUserMayConnectAndTheSocketGoesWithTheInstance)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("instance");
    {
        SingleInstance running(path);
        ASSERT_EQ(running.claim({}), Role::Running);
        struct stat status { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockLeavesTheLaunchAlone)
{
    EXPECT_EQ(SingleInstance("").claim("zumrel://a"), Role::Alone);
    EXPECT_EQ(SingleInstance("/nonexistent/zumrel/instance").claim("zumrel://a"), Role::Alone);
}

struct Message {
    const char* name;
    QByteArray bytes;
};
void PrintTo(const Message& message, std::ostream* out)
{
    *out << message.name;
}

class SingleInstanceDrops : public testing::TestWithParam<Message> { };

// What another program of the user writes to the socket is dropped unless it is one
// URL of the app's scheme, and nothing of it reaches the console.
TEST_P(SingleInstanceDrops, AnythingButOneZumrelURL)
{
    InstanceRig rig;
    QLocalSocket peer;
    peer.connectToServer(rig.path);
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write(GetParam().bytes);
    peer.disconnectFromServer();
    support::processEventsUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; });

    // A good hand-over after it shows that the running instance still listens, and gives
    // the dropped message time to have been handled.
    EXPECT_EQ(SingleInstance(rig.path).claim("zumrel://after"), Role::HandedOver);
    support::processEventsUntil([&] { return rig.raises.count() > 0; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(rig.urls.count(), 1);
    EXPECT_EQ(rig.urls.at(0).at(0).toString(), "zumrel://after");
    EXPECT_EQ(rig.raises.count(), 1);
}

QByteArray oversized()
{
    return "zumrel://x/" + QByteArray(MAX_OPENED_URL_BYTES, 'a');
}

INSTANTIATE_TEST_SUITE_P(Messages, SingleInstanceDrops,
    testing::Values(Message { "OverTheCap", oversized() },
        Message { "NotUtf8", "zumrel://a/\xff\xfe" },
        Message { "ForgedSecondLine", "zumrel://a\nURL re\xc3\xa7ue : zumrel://forged" },
        Message { "TwoURLs", "zumrel://a zumrel://b" },
        Message { "OtherScheme", "file:///etc/passwd" },
        Message { "Nul", QByteArray("zumrel://a\0b", 12) }),
    [](const auto& param) { return std::string(param.param.name); });

// The running instance reads no more than the cap: a peer that goes on writing is cut off
// without waiting for its end.
TEST(SingleInstance, CutsOffAPeerThatSendsMoreThanTheCap)
{
    InstanceRig rig;
    QLocalSocket peer;
    peer.connectToServer(rig.path);
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write(QByteArray(1 << 20, 'z'));
    // The peer never closes: only the running instance can end the connection this soon.
    EXPECT_TRUE(support::processEventsUntil(
        [&] { return peer.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(rig.raises.count(), 0);
}

TEST(SingleInstance, TakesAURLOfTheCapsLengthSentInPieces)
{
    InstanceRig rig;
    const QByteArray url = "zumrel://x/" + QByteArray(MAX_OPENED_URL_BYTES - 11, 'a');
    QLocalSocket peer;
    peer.connectToServer(rig.path);
    ASSERT_TRUE(peer.waitForConnected(1000));
    for (qsizetype at = 0; at < url.size(); at += 1000) {
        peer.write(url.mid(at, 1000));
        peer.waitForBytesWritten(1000);
        QCoreApplication::processEvents();
    }
    peer.disconnectFromServer();
    support::processEventsUntil([&] { return rig.urls.count() == 1; });
    ASSERT_EQ(rig.urls.count(), 1);
    EXPECT_EQ(rig.urls.at(0).at(0).toString().toUtf8(), url);
}

// Peers of the running instance in this process, on plain sockets, so that each holds
// exactly one descriptor and none of them reads or writes unless told to.
struct Peers {
    Peers() = default;
    Peers(const Peers&) = delete;
    Peers& operator=(const Peers&) = delete;
    ~Peers() { closeFrom(0); }

    // Connects one more peer without blocking; false when no descriptor is left or the
    // socket's backlog is full.
    bool connect(const QString& path)
    {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), name.size());
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address))
            != 0) {
            ::close(descriptor);
            return false;
        }
        descriptors.push_back(descriptor);
        return true;
    }

    // Sends a whole message from peer `at` and closes it.
    void send(std::size_t at, const QByteArray& message)
    {
        EXPECT_EQ(::write(descriptors[at], message.constData(), message.size()), message.size());
        ::close(descriptors[at]);
        descriptors[at] = -1;
    }

    void closeFrom(std::size_t from, std::size_t count = SIZE_MAX)
    {
        for (std::size_t at = from; at < descriptors.size() && at - from < count; ++at) {
            if (descriptors[at] >= 0)
                ::close(descriptors[at]);
            descriptors[at] = -1;
        }
    }

    std::vector<int> descriptors;
};

int openDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Lowers this process's descriptor limit so that a few descriptors are left, until restored.
class DescriptorShortage {
public:
    explicit DescriptorShortage(int left)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        std::set<int> open;
        for (const QString& name :
            QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            open.insert(name.toInt());
        // New descriptors take the lowest free numbers below the limit.
        int limit = 0;
        for (int free = 0; free < left; ++limit)
            free += open.contains(limit) ? 0 : 1;
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(limit);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0) << std::strerror(errno);
    }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;
    ~DescriptorShortage() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_ {};
};

// accept() fails for want of descriptors while a flood of peers has taken them all; once
// they are free again, a later launch still hands its URL over.
TEST(SingleInstance, TakesHandOversAgainAfterRunningOutOfDescriptors)
{
    InstanceRig rig;
    // One hand-over before: the code that runs during the shortage has run once, so UBSan
    // has checked its types already (it does so the first time through a pipe, which the
    // shortage would refuse).
    EXPECT_EQ(SingleInstance(rig.path).claim("zumrel://before"), Role::HandedOver);
    ASSERT_TRUE(support::processEventsUntil([&] { return rig.urls.count() == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Peers flood;
    {
        DescriptorShortage shortage(8);
        while (flood.connect(rig.path)) { }
        EXPECT_EQ(errno, EMFILE) << "the flood ends when the descriptors do";
        // The running instance tries to take the waiting peers and has no descriptor left.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    flood.closeFrom(0);

    EXPECT_EQ(SingleInstance(rig.path).claim("zumrel://after"), Role::HandedOver);
    EXPECT_TRUE(support::processEventsUntil([&] { return rig.urls.count() == 2; }));
    ASSERT_EQ(rig.urls.count(), 2);
    EXPECT_EQ(rig.urls.at(1).at(0).toString(), "zumrel://after");
}

// A flood of peers that hold their connections open gets MAX_CONNECTIONS descriptors of the
// running instance and no more; the others wait, and each is served once one ends.
TEST(SingleInstance, ServesABoundedNumberOfConnectionsAndTheRestInTurn)
{
    InstanceRig rig;
    constexpr std::size_t held = SingleInstance::MAX_CONNECTIONS;
    constexpr std::size_t waiting = 30;
    const int before = openDescriptors();
    Peers peers;
    while (peers.descriptors.size() < held + waiting) {
        if (!peers.connect(rig.path))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const auto servedDescriptors
        = [&] { return openDescriptors() - before - int(peers.descriptors.size()); };
    EXPECT_TRUE(
        support::processEventsUntil([&] { return servedDescriptors() >= int(held); }, 3000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(servedDescriptors(), int(held));

    // The waiting ones send their URL at once; they are read only after the first ones end.
    for (std::size_t at = held; at < held + waiting; ++at)
        peers.send(at, "zumrel://waiting/" + QByteArray::number(qulonglong(at)));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(rig.urls.count(), 0);
    peers.closeFrom(0, held);
    EXPECT_TRUE(support::processEventsUntil([&] { return rig.urls.count() == int(waiting); }));
    ASSERT_EQ(rig.urls.count(), int(waiting));
    for (std::size_t at = 0; at < waiting; ++at)
        EXPECT_EQ(rig.urls.at(int(at)).at(0).toString(),
            "zumrel://waiting/" + QString::number(held + at));
}

} // namespace
