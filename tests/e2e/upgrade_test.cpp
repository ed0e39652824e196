// SPDX-License-Identifier: MIT
#include "tests/e2e/upgrade_rig.h"

#include <gtest/gtest.h>

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

using Sink = fakes::RecordedLine::Sink;

class Upgrade : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        rig = std::make_unique<e2e::UpgradeRig>(web());
    }
    void TearDown() override
    {
        if (HasFailure())
            rig->printTranscript();
        rig.reset();
    }

    std::unique_ptr<e2e::UpgradeRig> rig;
};

TEST_F(Upgrade, ThreeBoardsOfThreeReportLayoutsGetEachTheirOwnFirmware)
{
    rig->addBoard("1111", "TEENSY2", 300);     // 130-byte reports
    rig->addBoard("2222", "TEENSY2PP", 0);     // 258-byte reports
    rig->addBoard("3333", "TEENSY40", 4500);   // 1088-byte reports
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    ASSERT_EQ(rig->engine->deviceManager().managedDevices().size(), 3);

    rig->upload("1111");
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().procedureComplete(); }));

    for (const auto& entry : rig->boards()) {
        EXPECT_TRUE(rig->flashHoldsImage(entry)) << entry.board->serialNumber();
        EXPECT_EQ(entry.board->state(), sim::SimulatedBoard::State::Running);
        EXPECT_EQ(rig->rowStatus(entry.board->serialNumber()), LOAD_STATUS_SUCCESS);
    }
    EXPECT_TRUE(rig->idle());
    EXPECT_TRUE(rig->engine->runState().selectedDeviceId().isNull());
    const auto logLines = rig->recorder.logLines();
    ASSERT_FALSE(logLines.empty());
    EXPECT_EQ(logLines.back(), "> ZUMREL : End of loading Sequence");

    // The setup delays are paused in full, after the board they follow.
    const auto sleeps = rig->clock.sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 0.3), sleeps.end());
    EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), 4.5), sleeps.end()); // the last board's

    ASSERT_TRUE(rig->waitFor([&] { return web().completionReports().size() == 3; }));
    const auto reports = web().completionReports();
    const char* serials[] = {"1111", "2222", "3333"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"TOKEN", "account-key"},
            {"DEVICE_SERIAL_NUMBER", serials[i]},
            {"DEVICE_FIRMWARE_NAME", std::string("fw-") + serials[i]},
            {"DEVICE_FIRMWARE_VERSION", "2.0"}};
        EXPECT_EQ(reports[i].formFields(), fields);
    }
    for (const auto& device : rig->engine->deviceManager().managedDevices())
        EXPECT_EQ(device.currentVersion, "2.0");
}

} // namespace
