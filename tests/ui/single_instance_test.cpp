// SPDX-License-Identifier: MIT
#include "tests/support/event_loop.h"
#include "ui/opened_url.h"
#include "ui/single_instance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
