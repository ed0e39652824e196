// SPDX-License-Identifier: MIT
// The service's base is no valid address, so no exchange can form its URL.
#include "tests/engine/catalogue_rig.h"
#include "tests/webservice/web_service_environment.h"

#include <gtest/gtest.h>

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::Fixed, "https://bad host"));

TEST(InvalidBase, TheQuerySendsNothingAndCountsAsNotAnswered)
{
    rig::Catalogue c;
    EXPECT_FALSE(c.load());
    EXPECT_FALSE(c.manager->isServerLoaded());
    EXPECT_TRUE(c.recorder.all().empty());
    EXPECT_EQ(webservice::WebServiceEnvironment::service().requestsSeen(), 0);

    c.registry.plug("1-1", rig::board("A"));
    EXPECT_FALSE(c.manager->buildManagedDevices(c.midi));
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_SERVER_NOT_LOADED);
}

TEST(InvalidBase, TheCompletionReportStillMarksTheRowSilently)
{
    rig::Catalogue c;
    BootableDevice row;
    row.firmwareVersion = "3.0.0";
    c.manager->setManagedDevices({row});
    QCoro::waitFor(c.manager->sendUploadComplete(row.id));
    EXPECT_EQ(c.manager->managedDevices()[0].currentVersion, "3.0.0");
    EXPECT_TRUE(c.recorder.all().empty());
}

TEST(InvalidBase, TheSyncSaysTheUrlIsNotSet)
{
    rig::Catalogue c;
    DeviceExplorer& explorer = c.manager->deviceExplorer();
    EXPECT_FALSE(QCoro::waitFor(explorer.sendConfiguration("key")));
    EXPECT_EQ(explorer.lastError(), "URL not set");
    EXPECT_EQ(webservice::WebServiceEnvironment::service().requestsSeen(), 0);
}

} // namespace
