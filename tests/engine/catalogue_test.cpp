// SPDX-License-Identifier: MIT
#include "tests/engine/catalogue_rig.h"
#include "tests/support/event_loop.h"
#include "tests/webservice/web_service_environment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Checks the manager's two exchanges with the web service: the descriptor query, which replaces
// the stored list or keeps it on failure, and the completion report, which updates a row and then
// posts a form. This line registers the local service while static objects are initialised, since
// GoogleTest wants its environments before the tests run; GoogleTest owns and deletes the object.
// Tests set an answer first, then start the exchange, then look at the manager, the recorded
// requests and the console lines.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

using webservice::Answer;
using Lines = std::vector<std::string>;

class DescriptorQuery : public webservice::WebServiceTest {
protected:
    rig::Catalogue c;
};

TEST_F(DescriptorQuery, AGoodAnswerReplacesTheListSilently)
{
    web().setDescriptorAnswer(Answer::json(rig::answer({"B", "A"})));
    EXPECT_TRUE(c.load("key & more"));

    EXPECT_TRUE(c.manager->isServerLoaded());
    ASSERT_EQ(c.manager->deviceDescriptors().size(), 2u);
    EXPECT_EQ(c.manager->deviceDescriptors()[0].deviceSerialNumber, "B");
    EXPECT_TRUE(c.recorder.all().empty());
    const auto queries = web().descriptorQueries();
    ASSERT_EQ(queries.size(), 1u);
    // The key is form-encoded: blanks become + and the ampersand becomes %26. A bare ampersand
    // would end the KEY field in the middle of the key.
    EXPECT_EQ(queries[0].body, "KEY=key+%26+more");

    // An empty array is a good answer, so it clears the list, unlike a failed answer, which leaves
    // the list as it was.
    web().setDescriptorAnswer(Answer::json("[]"));
    EXPECT_TRUE(c.load(""));
    EXPECT_TRUE(c.manager->deviceDescriptors().empty());
    EXPECT_EQ(web().descriptorQueries().back().body, "KEY=");
    EXPECT_TRUE(c.recorder.all().empty());
}

struct FailureCase {
    const char* name;
    Answer answer;
    Lines prefixes; // of the console lines, in order
};

// Test names and failure messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DescriptorQueryFailure : public DescriptorQuery,
                               public ::testing::WithParamInterface<FailureCase> {};

// A failed answer still gives true and leaves the service marked as loaded. Whether the list is
// new can't be told from the result; only the console lines report the failure.
TEST_P(DescriptorQueryFailure, PrintsWhyAndKeepsThePreviousList)
{
    web().setDescriptorAnswer(Answer::json(rig::answer({"A"})));
    ASSERT_TRUE(c.load());
    const auto before = c.manager->deviceDescriptors();

    web().setDescriptorAnswer(GetParam().answer);
    EXPECT_TRUE(c.load());
    EXPECT_TRUE(c.manager->isServerLoaded());
    EXPECT_EQ(c.manager->deviceDescriptors(), before);

    const Lines out = c.recorder.outText();
    ASSERT_EQ(out.size(), GetParam().prefixes.size()) << ::testing::PrintToString(out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // rfind from position 0 can match only at the start, so this tests the prefix. The check
        // after it wants the first line break at the very end, which makes each entry one whole
        // line.
        EXPECT_EQ(out[i].rfind(GetParam().prefixes[i], 0), 0u) << out[i];
        EXPECT_EQ(out[i].find('\n'), out[i].size() - 1) << out[i];
    }
    EXPECT_TRUE(c.recorder.logLines().empty());
}

// Two required keys are gone, but only mcu is expected on the console, because decoding stops at
// the first failure.
Answer withoutMcu()
{
    auto element = rig::descriptor("A");
    element.erase("mcu");
    element.erase("serverURL");
    return Answer::json(nlohmann::ordered_json::array({element}).dump());
}

// A body that is not valid JSON prints two lines, the validity parse's and then the decoder's. A
// body that parses but has the wrong shape, such as an object or an element without mcu, prints
// only the decoder's line.
const std::string validation = "Erreur de validation JSON : ";
const std::string corrupted = "Erreur : Données corrompues - ";

// The explicit length 41 keeps the text behind the NUL byte in the body; without it the string
// would end after the two brackets.
INSTANTIATE_TEST_SUITE_P(Cases, DescriptorQueryFailure, ::testing::Values(
    FailureCase{"error_page", Answer::errorPage(500), {validation, corrupted}},
    FailureCase{"malformed_json", Answer::malformedJson(), {validation, corrupted}},
    FailureCase{"object_instead_of_array", Answer::objectInsteadOfArray(),
                {"Erreur : Type non conforme 'Array' - "}},
    FailureCase{"missing_mcu", withoutMcu(), {"Erreur : Clé non trouvée 'mcu' - "}},
    FailureCase{"dropped_connection", Answer::dropped(), {"", validation, corrupted}},
    FailureCase{"nul_after_json",
                Answer::json(std::string("[]\0<html>500 Internal Server Error</html>", 41)),
                {validation, corrupted}},
    FailureCase{"number_beyond_double", Answer::json("[1e400]"), {validation, corrupted}}),
    [](const auto& param) { return std::string(param.param.name); });

// Runs a query to its end and notes its result, without the caller waiting for it.
QCoro::Task<void> runQuery(BootableDeviceManager* manager, std::string key, int* finished)
{
    // The flag stays 0 while the query runs and becomes 1 for true or 2 for false, so the variable
    // behind the pointer must live until the coroutine ends.
    const bool result = co_await manager->loadDeviceDescriptors(std::move(key));
    *finished = result ? 1 : 2;
}

// The first query is held back while the second ends and stores B1. Once released, the first
// stores A1 and A2 over it: the query that ends last decides the list, not the one started last.
TEST_F(DescriptorQuery, OverlappingQueriesStoreInTheOrderTheyEnd)
{
    Answer slowA = Answer::json(rig::answer({"A1", "A2"}));
    slowA.held = true;
    web().setDescriptorAnswerForKey("first", slowA);
    web().setDescriptorAnswerForKey("second", Answer::json(rig::answer({"B1"})));

    int first = 0;
    int second = 0;
    runQuery(c.manager.get(), "first", &first);
    // The second query starts only when the service has seen the first, so the order of the
    // requests is certain.
    ASSERT_TRUE(support::processEventsUntil([&] { return web().requestsSeen() == 1; }));
    runQuery(c.manager.get(), "second", &second);
    ASSERT_TRUE(support::processEventsUntil([&] { return second != 0; }));
    EXPECT_EQ(first, 0);
    ASSERT_EQ(c.manager->deviceDescriptors().size(), 1u);

    web().release();
    ASSERT_TRUE(support::processEventsUntil([&] { return first != 0; }));
    ASSERT_EQ(c.manager->deviceDescriptors().size(), 2u);
    EXPECT_EQ(c.manager->deviceDescriptors()[0].deviceSerialNumber, "A1");
}

TEST_F(DescriptorQuery, AManagerGoneBeforeTheAnswerIsLeftAlone)
{
    Answer held = Answer::json(rig::answer({"A"}));
    held.held = true;
    web().setDescriptorAnswer(held);
    int finished = 0;
    runQuery(c.manager.get(), "k", &finished);
    ASSERT_TRUE(support::processEventsUntil([&] { return web().requestsSeen() == 1; }));
    // The manager is destroyed while the coroutine still waits for its answer. The query must then
    // end with true and without touching the manager's members.
    c.manager.reset();
    web().release();
    ASSERT_TRUE(support::processEventsUntil([&] { return finished != 0; }));
    EXPECT_EQ(finished, 1);
}

class CompletionReport : public DescriptorQuery {
protected:
    // The base set-up comes first, then the load, then the build that needs its descriptors. A
    // fatal failure in here makes GoogleTest skip the test body.
    void SetUp() override
    {
        DescriptorQuery::SetUp();
        c.registry.plug("1-1", rig::board("S1"));
        c.registry.plug("1-2", rig::board("S2"));
        web().setDescriptorAnswer(Answer::json(rig::answer({"S1", "S2"})));
        ASSERT_TRUE(c.load());
        ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    }
};

TEST_F(CompletionReport, MarksTheRowAtOnceAndSendsTheFourFieldsInOrder)
{
    // The token holds a blank, an ampersand and an equals sign, which must arrive as tok+en%26%3D
    // so that they do not split the form.
    c.keys.store("tok en&=", [](const auto&) {});
    const BootableDevice second = c.manager->managedDevices()[1];
    QSignalSpy published(c.manager.get(), &BootableDeviceManager::managedDevicesChanged);

    // The call runs up to its first wait before it returns, so the row is already changed here:
    // currentVersion went from 1.0.0 to the target 2.0.0 while the answer is still to come.
    QCoro::Task<void> report = c.manager->sendUploadComplete(second.id);
    // Before the answer: the row already shows the target version.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(c.manager->managedDevices()[1].currentVersion, second.firmwareVersion);
    EXPECT_EQ(c.manager->managedDevices()[0].currentVersion, "1.0.0");
    QCoro::waitFor(report);

    const auto reports = web().completionReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].body, "TOKEN=tok+en%26%3D&DEVICE_SERIAL_NUMBER=S2"
                               "&DEVICE_FIRMWARE_NAME=fw-S2&DEVICE_FIRMWARE_VERSION=2.0.0");
    EXPECT_TRUE(c.recorder.all().empty());
}

// The row is looked up before anything is sent, so an unknown id causes no signal, no change and
// no request.
TEST_F(CompletionReport, AnIdNotListedDoesNothing)
{
    const auto before = c.manager->managedDevices();
    QSignalSpy published(c.manager.get(), &BootableDeviceManager::managedDevicesChanged);
    QCoro::waitFor(c.manager->sendUploadComplete(QUuid::createUuid()));
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(c.manager->managedDevices(), before);
    EXPECT_TRUE(web().completionReports().empty());
}

TEST_F(CompletionReport, AnErrorAnswerIsDroppedSilently)
{
    web().setUploadCompleteAnswer(Answer::errorPage(500));
    QCoro::waitFor(c.manager->sendUploadComplete(c.manager->managedDevices()[0].id));
    EXPECT_EQ(web().completionReports().size(), 1u);
    EXPECT_TRUE(c.recorder.all().empty());
}

} // namespace
