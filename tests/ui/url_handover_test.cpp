// SPDX-License-Identifier: MIT
// The hand-over between real processes of the app: each test starts the app binary on
// the offscreen platform, with its own runtime folder and home, and without a session bus
// (so no secret store of the user's is touched: the key dialog stays up, which is fine).
#include "tests/support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class AppProcesses : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const QString runtime = home.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    }

    void TearDown() override
    {
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcess& launch(const QStringList& arguments)
    {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment);
        process->start(ZUMREL_APP_PATH, arguments);
        EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
        return *process;
    }

    // Everything the process has written to standard output so far.
    QByteArray outputOf(QProcess& process, const QByteArray& until = {})
    {
        auto& seen = output[&process];
        support::processEventsUntil(
            [&] {
                process.waitForReadyRead(10);
                seen += process.readAllStandardOutput();
                return !until.isEmpty() && seen.contains(until);
            },
            until.isEmpty() ? 300 : 20000);
        return seen;
    }

    // Waits for a launch that should hand over: it must end at once, by itself, with 0.
    void expectHandedOver(QProcess& process)
    {
        ASSERT_TRUE(process.waitForFinished(10000)) << "the later launch stays up";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.readAllStandardOutput(), "");
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::map<QProcess*, QByteArray> output;
};

TEST_F(AppProcesses, ALaunchWithAURLWhileTheAppRunsHandsItToTheRunningWindowAndExits)
{
    QProcess& first = launch({ "zumrel://device/first" });
    EXPECT_EQ(outputOf(first, "\n"), "URL re\xc3\xa7ue : zumrel://device/first\n")
        << "a first launch prints its URL";

    QProcess& second = launch({ "--some-option", "zumrel://device/4711?version=2.1" });
    expectHandedOver(second);
    const QByteArray line = "URL re\xc3\xa7ue : zumrel://device/4711?version=2.1\n";
    outputOf(first, line);
    QProcess& plain = launch({});
    expectHandedOver(plain);

    EXPECT_EQ(outputOf(first), "URL re\xc3\xa7ue : zumrel://device/first\n" + line)
        << "each URL once, and nothing for the launch without one";
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(AppProcesses, AfterTheRunningAppDiedTheNextLaunchRunsInItsPlace)
{
    QProcess& crashed = launch({ "zumrel://one" });
    outputOf(crashed, "\n");
    crashed.kill(); // leaves its lock file and socket behind
    ASSERT_TRUE(crashed.waitForFinished(10000));

    QProcess& next = launch({ "zumrel://two" });
    EXPECT_EQ(outputOf(next, "\n"), "URL re\xc3\xa7ue : zumrel://two\n");
    EXPECT_FALSE(next.waitForFinished(300)) << "it is the running instance now";

    QProcess& later = launch({ "zumrel://three" });
    expectHandedOver(later);
    EXPECT_TRUE(outputOf(next, "three\n").endsWith("URL re\xc3\xa7ue : zumrel://three\n"));
}

} // namespace
