// SPDX-License-Identifier: MIT
#include "service/form_body.h"
#include "service/http_client.h"
#include "service/service_addresses.h"
#include "tests/webservice/web_service_environment.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>
#include <ostream>

#include <algorithm>
#include <mutex>
#include <set>
#include <strings.h>
#include <vector>

namespace {

// Drives the shared HTTP client against a local web service and compares what the client reports
// with what the service recorded. Tests of the form POST go through postTo(), which builds the
// request with serviceRequest() and blocks until the outcome is there; postWithQtsDefaults() and
// fetch() use the client directly, for a comparison and for plain GETs. The environment is
// registered during static initialisation, before googletest sets environments up, and googletest
// owns the pointer from then on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

using webservice::Answer;

// Runs one POST to its end: waitFor() spins an event loop until the coroutine finishes, so the
// tests read as plain sequential code. The body must be form encoded already; its bytes go out as
// given.
service::HttpOutcome postTo(const std::string& address, const std::string& body)
{
    const auto url = service::strictURL(address);
    EXPECT_TRUE(url.has_value()) << address;
    return QCoro::waitFor(
        service::post(service::serviceRequest(*url), QByteArray::fromStdString(body)));
}

class ServiceExchange : public webservice::WebServiceTest {};

TEST_F(ServiceExchange, AddressesAreTheBaseAndFixedOnceRead)
{
    const std::string base = webservice::WebServiceEnvironment::base();
    EXPECT_EQ(service::serviceBaseURL(), base);
    EXPECT_EQ(service::loaderInfoURL(), base + "/services/loaderInfo.php");
    EXPECT_EQ(service::deviceExplorerURL(), base + "/services/deviceExplorer.php");
    EXPECT_EQ(service::uploadCompleteURL(), base + "/services/uploadComplete.php");

    // The addresses have been read by now, so the setter must refuse. The two checks after it
    // would catch a setter that returns false but stores the new base all the same.
    EXPECT_FALSE(service::setServiceBaseURLForTesting("https://elsewhere.example"));
    EXPECT_EQ(service::serviceBaseURL(), base);
    EXPECT_EQ(service::loaderInfoURL(), base + "/services/loaderInfo.php");
}

TEST_F(ServiceExchange, RequestsCarryTheSharedSettings)
{
    // Nothing is sent here; only the settings of the request object are looked at.
    const QNetworkRequest request = service::serviceRequest(QUrl("https://example.com/x"));
    EXPECT_EQ(request.transferTimeout(), 60000);
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
              QNetworkRequest::PreferNetwork);
    // The content type is not set at this stage either. The one the service sees in the form tests
    // is added later, when the request is posted.
    EXPECT_TRUE(request.rawHeaderList().isEmpty());
    // The same 60 s limit, in milliseconds, sits on the client itself, so requests built without
    // serviceRequest(), such as those of fetch(), have it too.
    EXPECT_EQ(service::httpClient().transferTimeout(), 60000);
}

TEST_F(ServiceExchange, FormValuesReachTheServiceUnchanged)
{
    // Holds both form separators, a plus, a percent sign, a space and characters of two and three
    // UTF-8 bytes, so encoding left out or done twice changes at least one of them.
    const std::string value = "a&b=c+d%e f \xc3\xa9\xe2\x82\xac";
    const auto outcome = postTo(service::loaderInfoURL(),
                                service::formBody({{"KEY", value}, {"EMPTY", ""}}));
    ASSERT_TRUE(outcome.answered);

    const auto queries = web().descriptorQueries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].method, "POST");
    // The plus of the value has to travel as %2B because a bare + stands for the space. An empty
    // value keeps its name and equals sign.
    EXPECT_EQ(queries[0].body, "KEY=a%26b%3Dc%2Bd%25e+f+%C3%A9%E2%82%AC&EMPTY=");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(queries[0].formFields(), (Fields{{"KEY", value}, {"EMPTY", ""}}));

    // What the HTTP client adds by itself, and the form's content type.
    const std::set<std::string> clientHeaders = {"host", "content-type", "content-length",
        "connection", "accept-encoding", "accept-language", "user-agent"};
    // A header outside the set fails with its name and value, so nothing extra can slip into the
    // requests unnoticed. Names are lowered first because HTTP header names ignore case.
    for (const auto& [name, headerValue] : queries[0].headers) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // The cast before tolower() above matters for bytes from 0x80 on: as a negative char they
        // would be outside the range it accepts.
        EXPECT_TRUE(clientHeaders.count(lower)) << name << ": " << headerValue;
    }
}

// Qt's warnings while it lives; the HTTP client may warn from its own thread.
class QtWarnings {
public:
    // Qt's handler is one plain function pointer for the whole process, which is why record() and
    // its storage are static. Messages are not passed on to the previous handler while this object
    // lives, and recorded texts stay after it is gone.
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::record); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string> texts()
    {
        // Returns a copy made under the lock, as the client's thread may be appending at the same
        // moment.
        const std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    // Takes messages of every type, debug output included, not just warnings.
    static void record(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        const std::lock_guard lock(mutex_);
        texts_.push_back(text.toStdString());
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::string> texts_;
    QtMessageHandler previous_ = nullptr;
};

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once it is suspended at co_await.
QCoro::Task<void> postWithQtsDefaults(QUrl url, QByteArray body)
{
    QNetworkReply* const reply = service::httpClient().post(QNetworkRequest(url), body);
    co_await reply;
    // The coroutine is resumed by the reply's own finished signal, so the reply is deleted later
    // from the event loop and not in the middle of that signal.
    reply->deleteLater();
}

TEST_F(ServiceExchange, AFormNamesItsContentTypeAsQtWouldWithoutAWarning)
{
    const auto url = service::strictURL(service::loaderInfoURL());
    ASSERT_TRUE(url.has_value());
    const std::string body = service::formBody({{"KEY", "k"}});
    // For comparison: Qt's own choice for a body without a content type (it warns).
    QCoro::waitFor(postWithQtsDefaults(*url, QByteArray::fromStdString(body)));

    std::vector<std::string> warned;
    {
        // Installed only after the comparison post, whose expected warning would otherwise be
        // recorded as well.
        const QtWarnings warnings;
        ASSERT_TRUE(postTo(service::loaderInfoURL(), body).answered);
        warned = QtWarnings::texts();
    }
    EXPECT_EQ(warned, std::vector<std::string>{});

    const auto queries = web().descriptorQueries();
    ASSERT_EQ(queries.size(), 2u);
    // Entry 0 is the post with Qt's defaults and entry 1 the one through postTo(). Address and
    // body are the same, so even Host and Content-Length have to agree.
    EXPECT_EQ(queries[1].headers, queries[0].headers);
    EXPECT_EQ(queries[1].body, queries[0].body);
    // Counted, because looking up a single value would not show a header that was sent twice.
    const auto contentTypes = std::count_if(queries[1].headers.begin(), queries[1].headers.end(),
        [](const auto& h) { return strcasecmp(h.first.c_str(), "Content-Type") == 0; });
    EXPECT_EQ(contentTypes, 1);
    EXPECT_EQ(queries[1].header("Content-Type"), "application/x-www-form-urlencoded");
}

// One answer of the service and what the client must make of it. answered means that a reply
// arrived, whatever its status: a 500 page is true, a dropped connection false. An empty
// description asks only for some error text, not for a certain one.
struct OutcomeCase {
    const char* name;
    Answer answer;
    bool answered;
    std::string description = {}; // of a failure, where it is fixed
};

// Test names and failure messages show the case by its name.
void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Uses WithParamInterface because the web service fixture already brings the googletest base
// class, which TestWithParam would add a second time.
class ServiceOutcome : public webservice::WebServiceTest,
                       public ::testing::WithParamInterface<OutcomeCase> {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // Qt resends only as often as the host's connection has attempts left, and a
        // connection that met a close before keeps none: each case gets a new one.
        service::httpClient().clearConnectionCache();
    }
};

TEST_P(ServiceOutcome, OnlyAnArrivedAnswerCountsAndTheRequestGoesOutOnce)
{
    web().setDescriptorAnswer(GetParam().answer);
    const auto outcome = postTo(service::loaderInfoURL(), "KEY=k");
    EXPECT_EQ(outcome.answered, GetParam().answered);
    if (GetParam().answered) {
        // Holds for error pages and redirects too: the page itself is handed on without an error
        // text, although Qt marks a reply with a 4xx or 5xx status as failed.
        EXPECT_EQ(outcome.body.toStdString(), GetParam().answer.body);
        EXPECT_TRUE(outcome.errorDescription.isEmpty());
    } else {
        EXPECT_FALSE(outcome.errorDescription.isEmpty());
        if (!GetParam().description.empty()) {
            EXPECT_EQ(outcome.errorDescription.toStdString(), GetParam().description);
        }
        EXPECT_TRUE(outcome.body.isEmpty());
    }
    // Neither sent again nor redirected elsewhere.
    EXPECT_EQ(web().requestsSeen(), 1);
}

// 200 ms is far below the 60000 ms transfer limit, so this delay must not turn into a failure.
Answer slowAnswer()
{
    Answer answer = Answer::json("[]");
    answer.delayMs = 200;
    return answer;
}

// 307 and 308 are the redirects that ask for the same method and body again; following one would
// post the form twice and raise requestsSeen() to 2. The case names become part of the test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceOutcome, ::testing::Values(
    OutcomeCase{"ok", Answer::json("[]"), true},
    OutcomeCase{"server_error_page", Answer::errorPage(500), true},
    OutcomeCase{"not_found_page", Answer::errorPage(404), true},
    OutcomeCase{"forbidden_page", Answer::errorPage(403), true},
    OutcomeCase{"bad_request_page", Answer::errorPage(400), true},
    OutcomeCase{"unauthorized_page", Answer::errorPage(401), true},
    OutcomeCase{"proxy_auth_page", Answer::errorPage(407), true},
    OutcomeCase{"teapot_page", Answer::errorPage(418), true},
    OutcomeCase{"unprocessable_page", Answer::errorPage(422), true},
    OutcomeCase{"bad_gateway_page", Answer::errorPage(502), true},
    OutcomeCase{"unavailable_page", Answer::errorPage(503), true},
    OutcomeCase{"nonstandard_page", Answer::errorPage(599), true},
    OutcomeCase{"multiple_choices_page", Answer::errorPage(300), true},
    OutcomeCase{"malformed_json", Answer::malformedJson(), true},
    OutcomeCase{"slow", slowAnswer(), true},
    OutcomeCase{"redirect_posting_again", Answer::redirect(307, "/services/uploadComplete.php"),
                true},
    OutcomeCase{"permanent_redirect_posting_again",
                Answer::redirect(308, "/services/uploadComplete.php"), true},
    OutcomeCase{"dropped", Answer::dropped(), false},
    OutcomeCase{"closed_unanswered", Answer::closedUnanswered(), false, "Connection closed"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServiceExchange, ARefusedConnectionIsATransportFailure)
{
    // Nothing listens on this port, so the loopback interface refuses at once and the test need
    // not wait for a time-out.
    const std::string address =
        "http://127.0.0.1:" + std::to_string(webservice::LocalWebService::unusedPort()) + "/x";
    const auto outcome = postTo(address, "KEY=k");
    EXPECT_FALSE(outcome.answered);
    EXPECT_EQ(outcome.errorDescription.toStdString(), "Connection refused");
}

// status stays 0 when no HTTP answer came, because an absent status attribute converts to 0.
struct Fetched {
    int status = 0;
    std::string body;
};

QCoro::Task<Fetched> fetch(std::string address)
{
    QNetworkReply* const reply =
        service::httpClient().get(QNetworkRequest(QUrl(QString::fromStdString(address))));
    co_await reply;
    // Status and body are copied out before the reply is given up for deletion.
    Fetched fetched{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->readAll().toStdString()};
    reply->deleteLater();
    co_return fetched;
}

TEST_F(ServiceExchange, FirmwareFilesAreServedByPath)
{
    web().serveFile("/fw/keys/keys-2.1.0.hex", ":00000001FF\n");
    const std::string base = webservice::WebServiceEnvironment::base();

    const Fetched found = QCoro::waitFor(fetch(base + "/fw/keys/keys-2.1.0.hex"));
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, ":00000001FF\n");

    const Fetched missing = QCoro::waitFor(fetch(base + "/fw/keys/other.hex"));
    EXPECT_EQ(missing.status, 404);
    // A missing file still brings a page with a body, so a caller has to look at the status to
    // tell it from a found file.
    EXPECT_NE(missing.body.find("<html>"), std::string::npos);

    // Requests for files are recorded whether or not the file exists, so both show up here in
    // order of arrival.
    const auto requests = web().fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].path, "/fw/keys/other.hex");
}

} // namespace
