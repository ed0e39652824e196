// SPDX-License-Identifier: MIT
// The shared HTTP client against the life of the application object, which these tests
// make and end themselves.
#include "service/http_client.h"
#include "tests/support/event_loop.h"
#include "tests/webservice/local_web_service.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

// Threads of this process that Qt's HTTP client runs its connections on. A thread left
// running into the exit handlers meets Qt's data torn down under it, and then prints
// "Trying to construct an instance of an invalid type" (or worse) when a connection
// closes at that moment.
int httpThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("QNetworkAccess"))
            ++count;
    }
    return count;
}

QCoro::Task<service::HttpOutcome> askTheService(const std::string& base)
{
    const auto url = service::strictURL(base + "/services/loaderInfo.php");
    EXPECT_TRUE(url.has_value());
    return service::post(service::serviceRequest(*url), "KEY=k");
}

// Also with a request still waiting for its answer, as a completion report may be when
// the user quits.
TEST(HttpClient, ItsThreadEndsWithTheApplicationObjectAndALaterOneStillGetsAnswers)
{
    webservice::LocalWebService web;
    int argc = 1;
    char name[] = "http_client_lifetime_test";
    char* argv[] = {name, nullptr};
    std::optional<QCoro::Task<service::HttpOutcome>> unanswered;
    {
        QCoreApplication app(argc, argv);
        ASSERT_TRUE(QCoro::waitFor(askTheService(web.baseURL())).answered);
        ASSERT_EQ(httpThreads(), 1) << "the client no longer runs a thread of this name";
        webservice::Answer held;
        held.held = true;
        web.setDescriptorAnswer(held);
        unanswered = askTheService(web.baseURL());
        ASSERT_TRUE(support::processEventsUntil([&] { return web.requestsSeen() == 2; }));
    }
    // The thread has stopped; the system may take a moment to take it off the list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (httpThreads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(httpThreads(), 0);

    web.setDescriptorAnswer(webservice::Answer::json("[]"));
    QCoreApplication app(argc, argv);
    EXPECT_TRUE(QCoro::waitFor(askTheService(web.baseURL())).answered);
}

} // namespace
