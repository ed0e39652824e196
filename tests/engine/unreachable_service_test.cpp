// SPDX-License-Identifier: MIT
// The service's base points at a loopback port where nothing listens.
#include "tests/engine/catalogue_rig.h"
#include "tests/webservice/web_service_environment.h"

#include <gtest/gtest.h>

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::RefusedPort));

using Lines = std::vector<std::string>;

TEST(UnreachableService, TheQueryPrintsThreeLinesAndStillCountsAsAnswered)
{
    rig::Catalogue c;
    EXPECT_TRUE(c.load());
    EXPECT_TRUE(c.manager->isServerLoaded());
    EXPECT_TRUE(c.manager->deviceDescriptors().empty());

    const Lines out = c.recorder.outText();
    ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0], "Connection refused\n");
    EXPECT_EQ(out[1].rfind("Erreur de validation JSON : ", 0), 0u) << out[1];
    EXPECT_EQ(out[2].rfind("Erreur : Données corrompues - ", 0), 0u) << out[2];

    // With an answer on record, a build afterwards goes ahead (on an empty list).
    c.registry.plug("1-1", rig::board("A"));
    EXPECT_TRUE(c.manager->buildManagedDevices(c.midi));
    EXPECT_TRUE(c.manager->managedDevices().isEmpty());
}

TEST(UnreachableService, TheCompletionReportMarksTheRowAndPrintsItsQuotedLine)
{
    rig::Catalogue c;
    c.registry.plug("1-1", rig::board("A"));
    // No descriptor answer can come, so the row is put in place by hand.
    const BootableDevice row = c.listOneRow();

    QCoro::waitFor(c.manager->sendUploadComplete(row.id));
    EXPECT_EQ(c.manager->managedDevices()[0].currentVersion, "3.0.0");
    EXPECT_EQ(c.recorder.outText(), Lines{"\"Connection refused\"\n"});
}

TEST(UnreachableService, TheSyncFailsWithTheTransportsText)
{
    rig::Catalogue c;
    DeviceExplorer& explorer = c.manager->deviceExplorer();
    EXPECT_FALSE(QCoro::waitFor(explorer.sendConfiguration("key")));
    EXPECT_EQ(explorer.lastError(), "Connection refused");
    EXPECT_TRUE(c.recorder.outText().empty());
}

} // namespace
