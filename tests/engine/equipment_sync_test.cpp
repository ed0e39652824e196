// SPDX-License-Identifier: MIT
#include "devices/device_explorer.h"
#include "tests/fakes/fake_network_interfaces.h"
#include "tests/fakes/fake_usb_registry.h"
#include "tests/fakes/recorders.h"
#include "tests/support/event_loop.h"
#include "tests/webservice/web_service_environment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Runs DeviceExplorer::sendConfiguration() against a local web service and checks both what
// arrives there and what the caller is left with: the return value, lastError and the console
// text. Each test prepares the board list or the answer it needs, then either blocks in sync() or
// starts runSync() and pumps events. The second way works with a held answer, so a test can change
// the list, start another post or destroy the explorer before release().
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

using webservice::Answer;

// The port is the serial with a 1 appended, so serial 1234 gives /dev/cu.usbmodem12341. The hex
// ids appear in the JSON as decimals: 0x16C0 is 5824, 0x0483 is 1155 and 0x0280 is 640.
DeviceInfo info(const std::string& serial, const std::string& name)
{
    return {"/dev/cu.usbmodem" + serial + "1", name, serial, 0x16C0, 0x0483, 0x0280, name};
}

class EquipmentSync : public webservice::WebServiceTest {
protected:
    bool sync(const std::string& token)
    {
        return QCoro::waitFor(explorer.sendConfiguration(token));
    }

    fakes::Recorder recorder;
    fakes::FakeUsbRegistry registry;
    fakes::FakeNetworkInterfaces network;
    // Initialised from the members above, so it must stay declared after them.
    DeviceExplorer explorer{registry, network, recorder.console};
};

TEST_F(EquipmentSync, PostsTheCompactDocumentWithItsContentType)
{
    explorer.setDevices({info("1234", "Teensy \"Keys\""), info("99", "Pads/\xc3\xa9")});
    // The old error makes its clearing visible. The spy starts after it, so the single signal
    // counted below is the clearing.
    explorer.setLastError("earlier failure");
    QSignalSpy errors(&explorer, &DeviceExplorer::lastErrorChanged);

    EXPECT_TRUE(sync("k\"ey"));

    const auto syncs = web().syncs();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].method, "POST");
    EXPECT_EQ(syncs[0].header("Content-Type"), "application/json");
    // Raw literals do not process escapes, so the two UTF-8 bytes of the accented letter sit in
    // ordinary literals between them. They are expected unescaped, as is the slash.
    EXPECT_EQ(syncs[0].body,
              R"({"token":"k\"ey","devices":[)"
              R"({"portName":"/dev/cu.usbmodem12341","deviceName":"Teensy \"Keys\"",)"
              R"("serialNumber":"1234","USBvendorId":5824,"USBproductId":1155,)"
              R"("USBbcdDevice":640,"USBproductName":"Teensy \"Keys\""},)"
              R"({"portName":"/dev/cu.usbmodem991","deviceName":"Pads/)" "\xc3\xa9" R"(",)"
              R"("serialNumber":"99","USBvendorId":5824,"USBproductId":1155,)"
              R"("USBbcdDevice":640,"USBproductName":"Pads/)" "\xc3\xa9" R"("}]})");
    EXPECT_EQ(explorer.lastError(), "");
    EXPECT_EQ(errors.count(), 1);

    const auto out = recorder.outText();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("\"> httpPost => resp = ", 0), 0u) << out[0];
    EXPECT_EQ(out[0].find('\n'), out[0].size() - 1);
}

TEST_F(EquipmentSync, NoBoardsAndNoKeyStillPost)
{
    EXPECT_TRUE(sync(""));
    ASSERT_EQ(web().syncs().size(), 1u);
    EXPECT_EQ(web().syncs()[0].body, R"({"token":"","devices":[]})");
}

TEST_F(EquipmentSync, AnErrorStatusCountsAsAnAnswer)
{
    web().setDeviceExplorerAnswer(Answer::errorPage(500));
    // A 500 page still gives true and wipes this earlier error.
    explorer.setLastError("x");
    EXPECT_TRUE(sync("key"));
    EXPECT_EQ(explorer.lastError(), "");
}

TEST_F(EquipmentSync, ADroppedConnectionFailsWithItsDescription)
{
    web().setDeviceExplorerAnswer(Answer::dropped());
    EXPECT_FALSE(sync("key"));
    EXPECT_FALSE(explorer.lastError().isEmpty());
    EXPECT_TRUE(recorder.outText().empty());
}

TEST_F(EquipmentSync, TextThatIsNoUtf8CannotBeEncodedAndNothingIsSent)
{
    // The byte 0xFF occurs in no valid UTF-8 text.
    explorer.setDevices({info("12", "bad \xff name")});
    EXPECT_FALSE(sync("key"));
    EXPECT_FALSE(explorer.lastError().isEmpty());
    EXPECT_TRUE(web().syncs().empty());
}

// Callers drop the returned task: a QCoro task starts at once and runs on without it. The
// coroutine owns its token, but finished must stay valid until it is written. It is 0 while the
// post is pending, then 1 for true or 2 for false.
QCoro::Task<void> runSync(DeviceExplorer* explorer, std::string token, int* finished)
{
    const bool sent = co_await explorer->sendConfiguration(std::move(token));
    *finished = sent ? 1 : 2;
}

TEST_F(EquipmentSync, OverlappingPostsEachSendTheListOfTheirStart)
{
    Answer held = Answer::json("OK");
    held.held = true;
    web().setDeviceExplorerAnswer(held);
    explorer.setDevices({info("1", "one")});
    int first = 0;
    runSync(&explorer, "first", &first);
    explorer.setDevices({info("2", "two")}); // a scan while the first post is in flight
    int second = 0;
    runSync(&explorer, "second", &second);
    // Both requests must have arrived before the release, otherwise they might not overlap.
    ASSERT_TRUE(support::processEventsUntil([&] { return web().requestsSeen() == 2; }));
    web().release();
    ASSERT_TRUE(support::processEventsUntil([&] { return first != 0 && second != 0; }));

    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    auto syncs = web().syncs();
    ASSERT_EQ(syncs.size(), 2u);
    // Arrival order is not relied on: the bodies share their opening, so sorting puts "first"
    // before "second".
    std::sort(syncs.begin(), syncs.end(),
              [](const auto& a, const auto& b) { return a.body < b.body; });
    EXPECT_NE(syncs[0].body.find(R"("token":"first","devices":[{"portName":"/dev/cu.usbmodem11")"),
              std::string::npos) << syncs[0].body;
    EXPECT_NE(syncs[1].body.find(R"("token":"second","devices":[{"portName":"/dev/cu.usbmodem21")"),
              std::string::npos) << syncs[1].body;
    EXPECT_EQ(explorer.lastError(), "");
}

TEST_F(EquipmentSync, AnExplorerGoneBeforeTheAnswerIsLeftAlone)
{
    Answer held = Answer::json("OK");
    held.held = true;
    web().setDeviceExplorerAnswer(held);
    auto gone = std::make_unique<DeviceExplorer>(registry, network, recorder.console);
    int finished = 0;
    runSync(gone.get(), "key", &finished);
    ASSERT_TRUE(support::processEventsUntil([&] { return web().requestsSeen() == 1; }));
    // The coroutine is still waiting for its answer here. It must finish without the explorer and
    // still report true.
    gone.reset();
    web().release();
    ASSERT_TRUE(support::processEventsUntil([&] { return finished != 0; }));
    EXPECT_EQ(finished, 1);
}

} // namespace
