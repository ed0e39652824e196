// SPDX-License-Identifier: MIT
// Runs in the same program as catalogue_test.cpp, which sets up the local service.
// The service reads each request and closes the connection before a byte of its answer:
// the HTTP client would send the request again on a new connection if it could.
#include "service/http_client.h"
#include "tests/engine/catalogue_rig.h"
#include "tests/webservice/web_service_environment.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using webservice::Answer;
using webservice::LocalWebService;
using webservice::RecordedRequest;
using Lines = std::vector<std::string>;

Lines queryDescriptors(rig::Catalogue& c)
{
    EXPECT_TRUE(c.load());
    EXPECT_TRUE(c.manager->isServerLoaded());
    return c.recorder.outText();
}

Lines reportCompletion(rig::Catalogue& c)
{
    const BootableDevice row = c.listOneRow();
    QCoro::waitFor(c.manager->sendUploadComplete(row.id));
    EXPECT_EQ(c.manager->managedDevices()[0].currentVersion, "3.0.0");
    return c.recorder.outText();
}

// The result and lastError, then the console lines.
Lines syncEquipment(rig::Catalogue& c)
{
    DeviceExplorer& explorer = c.manager->deviceExplorer();
    const bool sent = QCoro::waitFor(explorer.sendConfiguration("key"));
    Lines left { sent ? "true" : "false", explorer.lastError().toStdString() };
    for (const std::string& line : c.recorder.outText())
        left.push_back(line);
    return left;
}

struct ExchangeCase {
    const char* name;
    void (LocalWebService::*setAnswer)(Answer);
    std::vector<RecordedRequest> (LocalWebService::*received)() const;
    Lines (*exchange)(rig::Catalogue&);
    Lines expected; // in order; a text that ends in a blank is a prefix
};

// Test names and failure messages show the case by its name.
void PrintTo(const ExchangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosedConnection : public webservice::WebServiceTest,
                         public ::testing::WithParamInterface<ExchangeCase> {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // Qt resends only as often as the host's connection has attempts left, and a
        // connection that met a close before keeps none: each case gets a new one.
        service::httpClient().clearConnectionCache();
    }
    rig::Catalogue c;
};

TEST_P(ClosedConnection, TheRequestGoesOutOnceAndFailsWithTheClosedConnectionsText)
{
    (web().*GetParam().setAnswer)(Answer::closedUnanswered());
    const Lines left = GetParam().exchange(c);

    EXPECT_EQ((web().*GetParam().received)().size(), 1u);
    EXPECT_EQ(web().requestsSeen(), 1);
    const Lines& expected = GetParam().expected;
    ASSERT_EQ(left.size(), expected.size()) << ::testing::PrintToString(left);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].ends_with(' '))
            EXPECT_EQ(left[i].rfind(expected[i], 0), 0u) << left[i];
        else
            EXPECT_EQ(left[i], expected[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ClosedConnection, ::testing::Values(
    ExchangeCase{"descriptor_query", &LocalWebService::setDescriptorAnswer,
                 &LocalWebService::descriptorQueries, queryDescriptors,
                 {"Connection closed\n", "Erreur de validation JSON : ",
                  "Erreur : Données corrompues - "}},
    ExchangeCase{"completion_report", &LocalWebService::setUploadCompleteAnswer,
                 &LocalWebService::completionReports, reportCompletion,
                 {"\"Connection closed\"\n"}},
    ExchangeCase{"equipment_sync", &LocalWebService::setDeviceExplorerAnswer,
                 &LocalWebService::syncs, syncEquipment, {"false", "Connection closed"}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
