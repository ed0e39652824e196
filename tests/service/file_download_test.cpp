// SPDX-License-Identifier: MIT
// The firmware download into a temporary file: where it may come from, how large it may
// grow, and what a path too long or a failed write leaves behind.
#include "service/file_download.h"
#include "tests/loader/hex_writer.h"
#include "tests/support/event_loop.h"
#include "tests/webservice/web_service_environment.h"

#include <QCoroTask>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace {

// Downloads firmware from a local web service and checks which sources are accepted, which sizes
// and paths are allowed, and that failures leave no file. The source rule is tested alone, as a
// table of addresses. The other tests use a fixture that points TMPDIR at its own folder, so
// counting that folder's entries shows what a download left. Where a transfer must stop early, the
// service sends an endless body and its count of sent bytes tells stopping from draining. The
// environment is registered during static initialisation, before the tests run.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

using webservice::Answer;

// Long enough for the temporary paths here, so the limit matters just in the test that passes its
// own.
constexpr qsizetype NO_PATH_LIMIT = 4096;

struct SourceCase {
    const char* url;
    bool secure;
};

class SecureSource : public ::testing::TestWithParam<SourceCase> { };

TEST_P(SecureSource, IsHttpsOrAHostOfThisMachine)
{
    EXPECT_EQ(service::isSecureSource(QUrl(QString::fromLatin1(GetParam().url))), GetParam().secure)
        << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, SecureSource,
    ::testing::Values(SourceCase { "https://firmware.example.com/a.hex", true },
        SourceCase { "https://10.0.0.1/a.hex", true },
        SourceCase { "http://127.0.0.1:8080/a.hex", true },
        SourceCase { "http://127.255.3.4/a.hex", true },
        SourceCase { "http://[::1]:8080/a.hex", true },
        SourceCase { "http://localhost/a.hex", true },
        SourceCase { "http://LocalHost:8080/a.hex", true },
        SourceCase { "http://firmware.example.com/a.hex", false },
        SourceCase { "http://128.0.0.1/a.hex", false },
        SourceCase { "http://10.0.0.1/a.hex", false }, SourceCase { "http://0.0.0.0/a.hex", false },
        SourceCase { "http://[::2]/a.hex", false },
        SourceCase { "http://localhost.example.com/a.hex", false },
        SourceCase { "http://127.0.0.1.example.com/a.hex", false },
        SourceCase { "ftp://127.0.0.1/a.hex", false }));

// Downloads go to a folder of the test's own.
class Download : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        // Qt takes its temporary directory from this variable, so it has to be set before a
        // download starts.
        qputenv("TMPDIR", QByteArray::fromStdString(folder_.path().string()));
    }
    // Keeps later tests in this process from writing into this test's folder.
    void TearDown() override { qunsetenv("TMPDIR"); }

    service::DownloadOutcome download(
        const std::string& path, qsizetype maxPathBytes = NO_PATH_LIMIT)
    {
        const QUrl url(QString::fromStdString(web().baseURL() + path));
        // Runs an event loop until the download has finished, with no time limit of its own.
        return QCoro::waitFor(service::downloadToTemporaryFile(url, maxPathBytes));
    }

    // The outcome, if the download ends within the limit (real time).
    std::optional<service::DownloadOutcome> downloadWithin(const std::string& path, int limitMs)
    {
        const QUrl url(QString::fromStdString(web().baseURL() + path));
        // Shared with the coroutine, so the result still has a place to go if the download
        // outlives this function.
        auto outcome = std::make_shared<std::optional<service::DownloadOutcome>>();
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // copies parameters into its own frame, while captures would stay in the lambda object.
        const auto run
            = [](QUrl address, std::shared_ptr<std::optional<service::DownloadOutcome>> into)
            -> QCoro::Task<void> {
            *into = co_await service::downloadToTemporaryFile(address, NO_PATH_LIMIT);
        };
        const QCoro::Task<void> task = run(url, outcome);
        support::processEventsUntil([&] { return outcome->has_value(); }, limitMs);
        // Still empty if the time ran out first.
        return *outcome;
    }

    std::size_t filesLeft() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder_.path()),
                std::filesystem::directory_iterator()));
    }

private:
    hexfile::TempDir folder_;
};

TEST_F(Download, TakesABodyOfTheLargestSizeWhole)
{
    // The bound is inclusive: a body of exactly this many bytes must arrive whole.
    web().serveFile("/large.hex", std::string(service::MAX_FIRMWARE_FILE_BYTES, ':'));

    const auto outcome = download("/large.hex");

    ASSERT_TRUE(outcome.ok) << outcome.errorDescription.toStdString();
    EXPECT_EQ(std::filesystem::file_size(outcome.path.toStdString()),
        static_cast<std::uintmax_t>(service::MAX_FIRMWARE_FILE_BYTES));
}

TEST_F(Download, ABodyPastTheLargestSizeEndsTheTransferAndLeavesNoFile)
{
    web().serveFile("/endless.hex", Answer::endlessBody());

    const auto outcome = download("/endless.hex");
    // The condition is never true, so this just runs the event loop for 300 ms. A transfer that
    // had not been stopped would go on and raise the count checked below.
    support::processEventsUntil([] { return false; }, 300);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.errorDescription.toStdString(), "The firmware file is larger than 64 MiB");
    EXPECT_EQ(filesLeft(), 0u);
    // What the sockets' buffers held beyond the bound, and no more.
    EXPECT_LT(
        web().endlessBytesSent(), static_cast<std::uint64_t>(2 * service::MAX_FIRMWARE_FILE_BYTES));
}

// Writes past 1 MiB fail with EFBIG, as on a full disk; the signal would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignored before the limit is set, so no write can meet the limit while the signal is
        // still deadly.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Lowers the soft limit alone. The hard limit stays, so the destructor may raise the soft
        // one again without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // Restored after the limit is lifted, the reverse of the constructor's order and for the
        // same reason.
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(Download, AFailedWriteEndsTheTransferAtOnce)
{
    web().serveFile("/endless.hex", Answer::endlessBody());

    std::optional<service::DownloadOutcome> outcome;
    {
        // The limit applies to the whole process, so it is confined to this block and gone before
        // the checks report anything.
        const FileSizeLimit limit(1024 * 1024);
        // Well before the 60 s a stalled transfer takes to time out.
        outcome = downloadWithin("/endless.hex", 10000);
    }

    // An empty outcome means that the download was still running after ten seconds.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->errorDescription, qt_error_string(EFBIG));
    EXPECT_EQ(filesLeft(), 0u);
    // Draining the rest would have taken the body up to the size bound.
    EXPECT_LT(
        web().endlessBytesSent(), static_cast<std::uint64_t>(service::MAX_FIRMWARE_FILE_BYTES / 4));
}

TEST_F(Download, APathLongerThanTheLimitFailsBeforeAnyRequest)
{
    web().serveFile("/fw.hex", std::string(":00000001FF\n"));
    // This download measures how long a temporary path is here. The later steps rely on the next
    // paths having the same length.
    const auto first = download("/fw.hex");
    ASSERT_TRUE(first.ok);
    // Counted in UTF-8 bytes, as the limit is; the number of QString characters could be smaller.
    const auto pathBytes = static_cast<qsizetype>(first.path.toUtf8().size());
    std::filesystem::remove(first.path.toStdString());

    const auto exact = download("/fw.hex", pathBytes);
    EXPECT_TRUE(exact.ok) << exact.errorDescription.toStdString();
    std::filesystem::remove(exact.path.toStdString());
    // Taken after the last download that may reach the server, so an unchanged count at the end
    // proves that none followed.
    const std::size_t requests = web().fileRequests().size();

    // One byte decides: if the path has 40 bytes, a limit of 40 passes and 39 fails.
    const auto tooLong = download("/fw.hex", pathBytes - 1);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.errorDescription,
        QStringLiteral("The temporary file's path is longer than %1 bytes").arg(pathBytes - 1));
    EXPECT_EQ(filesLeft(), 0u);
    EXPECT_EQ(web().fileRequests().size(), requests);
}

} // namespace
