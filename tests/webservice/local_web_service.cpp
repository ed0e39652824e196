// SPDX-License-Identifier: MIT
#include "tests/webservice/local_web_service.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webservice {

namespace {

// Runs an HTTP server on a loopback port in its own thread and lets a test script its answers,
// faults included. Every routed request goes through serve, which records it and picks a copy of
// the answer under one mutex, waits there if the answer is held or delayed, and writes the
// response after unlocking. Setters, getters and release calls use the same mutex from the test's
// thread. Answers must be set before the request arrives, because a waiting handler keeps the copy
// it took.
const char* const LOOPBACK = "127.0.0.1";

std::string htmlPage(int status)
{
    return "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status)
        + " Error</title></head>\n<body><h1>Error " + std::to_string(status)
        + "</h1><p>The server could not handle the request.</p></body></html>\n";
}

// Returns -1 for a character that is no hex digit, so callers test for >= 0; 'a' and 'A' both give
// 10.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%41" becomes 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after it is
// kept as it stands, so "100%" comes out unchanged.
std::string decodeComponent(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Shuts the connection of a request down, so that the client reads its end before any
// byte of an answer. The server library gives a handler no socket: it is the one whose two
// ports are those of the request. What the library then writes goes nowhere.
void closeConnection(const httplib::Request& req)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t length = sizeof local;
        // getsockname fails for descriptors that are no sockets, which drops files and pipes. The
        // family is checked before the port because sockaddr_in only describes AF_INET addresses.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0
            || local.sin_family != AF_INET || ntohs(local.sin_port) != req.local_port)
            continue;
        // The length is both input and output, so it is set again before the second call.
        length = sizeof peer;
        // The listening socket and other connections share the local port, so the peer's port
        // decides. A client socket in this same process has the two ports the other way round and
        // does not match. shutdown leaves the descriptor open, so the library can still close it
        // itself.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
            && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

} // namespace

// The body is not checked, so plain text such as "OK" can also go out under the JSON content type.
Answer Answer::json(std::string body)
{
    Answer answer;
    answer.body = std::move(body);
    return answer;
}

Answer Answer::errorPage(int status)
{
    Answer answer;
    answer.status = status;
    answer.body = htmlPage(status);
    answer.contentType = "text/html";
    return answer;
}

// The text stops inside a string value while the status stays 200, so only parsing reveals the
// fault.
Answer Answer::malformedJson()
{
    return json(R"([{"isValid": true, "deviceSerialNumber": "1234)");
}

Answer Answer::objectInsteadOfArray()
{
    return json(R"({"error": "unknown key"})");
}

Answer Answer::endlessBody()
{
    Answer answer;
    // 64 KiB of HEX data records, sent over and over.
    const std::string record = ":10000000000102030405060708090A0B0C0D0E0F78\n";
    // A record is 44 bytes, so 65536 / 44 gives 1489 whole records, 65516 bytes. Whole records
    // keep the seam valid when the body is repeated.
    for (std::size_t i = 0; i < 64 * 1024 / record.size(); ++i)
        answer.body += record;
    answer.contentType = "application/octet-stream";
    answer.endless = true;
    return answer;
}

Answer Answer::dropped()
{
    Answer answer = json("[]");
    answer.dropConnection = true;
    return answer;
}

Answer Answer::closedUnanswered()
{
    Answer answer = json("[]");
    answer.closeUnanswered = true;
    return answer;
}

Answer Answer::redirect(int status, std::string location)
{
    Answer answer = json("");
    answer.status = status;
    answer.location = std::move(location);
    return answer;
}

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

// Tells a header sent with an empty value from an absent one; header() returns "" for both.
bool RecordedRequest::hasHeader(const std::string& name) const
{
    for (const auto& entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::formFields() const
{
    return decodeForm(body);
}

// Splits first and decodes afterwards, so an encoded separator stays inside its value:
// "KEY=a%26b&x" gives ("KEY", "a&b") and ("x", "").
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // Without this an empty body would yield one field with an empty name, since the loop below
    // also runs for start == size.
    if (body.empty())
        return fields;
    std::size_t start = 0;
    // With <= a trailing "&" still counts: "a=1&" gives ("a", "1") and then ("", ""). After the
    // last pair start is size + 1, which ends the loop.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            fields.emplace_back(decodeComponent(pair), "");
        else
            fields.emplace_back(decodeComponent(pair.substr(0, equals)),
                                decodeComponent(pair.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

LocalWebService::LocalWebService() : server_(std::make_unique<httplib::Server>())
{
    auto handler = [this](Endpoint endpoint) {
        return [this, endpoint](const httplib::Request& req, httplib::Response& res) {
            serve(endpoint, &req, &res);
        };
    };
    server_->Post("/services/loaderInfo.php", handler(Endpoint::Descriptors));
    server_->Post("/services/uploadComplete.php", handler(Endpoint::UploadComplete));
    server_->Post("/services/deviceExplorer.php", handler(Endpoint::DeviceExplorer));
    server_->Get(".*", handler(Endpoint::File));
    // One request per connection: nothing lingers in keep-alive when the service stops.
    server_->set_keep_alive_max_count(1);
    // Puts the default answers in place before the port opens, so even the first request finds
    // them.
    reset();

    // Binding here and not in the thread makes port_ final before the constructor returns, so
    // baseURL() needs no lock.
    port_ = server_->bind_to_any_port(LOOPBACK);
    if (port_ <= 0)
        throw std::runtime_error("local web service: no loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens after bind, so requests queue up until the loop runs.
    while (!server_->is_running())
        std::this_thread::yield();
}

// The order matters: the flag is set and the waiting handlers are woken before the server stops
// and the thread is joined. A handler still held would otherwise keep its worker busy and the join
// would not return.
LocalWebService::~LocalWebService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string LocalWebService::baseURL() const
{
    return std::string("http://") + LOOPBACK + ":" + std::to_string(port_);
}

// The release counts are left alone on purpose of their use: waiting handlers only look for a
// change, so zeroing a count of 3 would let a held request go.
void LocalWebService::reset()
{
    std::lock_guard lock(mutex_);
    descriptorAnswer_ = Answer::json("[]");
    descriptorAnswersByKey_.clear();
    uploadCompleteAnswer_ = Answer::json("OK");
    deviceExplorerAnswer_ = Answer::json("OK");
    files_.clear();
    descriptorQueries_.clear();
    completionReports_.clear();
    syncs_.clear();
    fileRequests_.clear();
    requestsSeen_ = 0;
    endlessBytesSent_ = 0;
}

void LocalWebService::setDescriptorAnswer(Answer answer)
{
    std::lock_guard lock(mutex_);
    descriptorAnswer_ = std::move(answer);
}

void LocalWebService::setDescriptorAnswerForKey(const std::string& key, Answer answer)
{
    std::lock_guard lock(mutex_);
    descriptorAnswersByKey_[key] = std::move(answer);
}

void LocalWebService::setUploadCompleteAnswer(Answer answer)
{
    std::lock_guard lock(mutex_);
    uploadCompleteAnswer_ = std::move(answer);
}

void LocalWebService::setDeviceExplorerAnswer(Answer answer)
{
    std::lock_guard lock(mutex_);
    deviceExplorerAnswer_ = std::move(answer);
}

void LocalWebService::serveFile(const std::string& path, std::string content, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(content);
    answer.contentType = "application/octet-stream";
    serveFile(path, std::move(answer));
}

void LocalWebService::serveFile(const std::string& path, Answer answer)
{
    std::lock_guard lock(mutex_);
    files_[path] = std::move(answer);
}

// Counts up instead of setting a flag, so only handlers already waiting are let go. A request that
// arrives later notes the new count and is held again.
void LocalWebService::release()
{
    {
        std::lock_guard lock(mutex_);
        ++releaseCount_;
    }
    released_.notify_all();
}

void LocalWebService::release(const std::string& path)
{
    {
        std::lock_guard lock(mutex_);
        ++releaseCountByPath_[path];
    }
    // This wakes all waiting handlers, but those for other paths find their own count unchanged
    // and go back to waiting.
    released_.notify_all();
}

// Returns a copy made under the lock, as do the other record getters, so a test can read it while
// handlers add requests.
std::vector<RecordedRequest> LocalWebService::descriptorQueries() const
{
    std::lock_guard lock(mutex_);
    return descriptorQueries_;
}

std::vector<RecordedRequest> LocalWebService::completionReports() const
{
    std::lock_guard lock(mutex_);
    return completionReports_;
}

std::vector<RecordedRequest> LocalWebService::syncs() const
{
    std::lock_guard lock(mutex_);
    return syncs_;
}

std::vector<RecordedRequest> LocalWebService::fileRequests() const
{
    std::lock_guard lock(mutex_);
    return fileRequests_;
}

int LocalWebService::requestsSeen() const
{
    std::lock_guard lock(mutex_);
    return requestsSeen_;
}

std::uint64_t LocalWebService::endlessBytesSent() const
{
    std::lock_guard lock(mutex_);
    return endlessBytesSent_;
}

int LocalWebService::unusedPort()
{
    // Bind a port, then close it: nothing listens there afterwards, and the system does
    // not hand an ephemeral port out again at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 9; // discard: closed on any machine of ours
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose; getsockname below reads back which port it was.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 9;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The caller must hold mutex_, because this changes the records and reads the answers. The request
// is recorded before the lookup, so one that ends in a 404 is counted as well.
Answer LocalWebService::answerFor(Endpoint endpoint, const RecordedRequest& request)
{
    switch (endpoint) {
    case Endpoint::Descriptors: {
        descriptorQueries_.push_back(request);
        // The first KEY field whose value has its own answer wins; a query with no such field gets
        // the general answer.
        for (const auto& [name, value] : decodeForm(request.body)) {
            if (name != "KEY")
                continue;
            const auto found = descriptorAnswersByKey_.find(value);
            if (found != descriptorAnswersByKey_.end())
                return found->second;
        }
        return descriptorAnswer_;
    }
    case Endpoint::UploadComplete:
        completionReports_.push_back(request);
        return uploadCompleteAnswer_;
    case Endpoint::DeviceExplorer:
        syncs_.push_back(request);
        return deviceExplorerAnswer_;
    case Endpoint::File: {
        fileRequests_.push_back(request);
        const auto found = files_.find(request.path);
        if (found != files_.end())
            return found->second;
        return Answer::errorPage(404);
    }
    }
    return Answer::errorPage(500);
}

// Runs on the server library's worker threads, so several calls can overlap. The untyped pointers
// keep the library's request and response types out of the header.
void LocalWebService::serve(Endpoint endpoint, const void* requestPtr, void* responsePtr)
{
    const auto& req = *static_cast<const httplib::Request*>(requestPtr);
    auto& res = *static_cast<httplib::Response*>(responsePtr);

    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    recorded.body = req.body;
    for (const auto& [name, value] : req.headers) {
        // httplib's own notes about the socket, not sent by the client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR"
            || name == "LOCAL_PORT")
            continue;
        recorded.headers.emplace_back(name, value);
    }

    Answer answer;
    {
        std::unique_lock lock(mutex_);
        ++requestsSeen_;
        answer = answerFor(endpoint, recorded);
        if (answer.held) {
            // Both counts are noted under the lock that recorded the request, so a release after
            // the record is visible cannot be missed. With a count of 2 the handler waits until it
            // differs from 2.
            const unsigned long seen = releaseCount_;
            const unsigned long seenForPath = releaseCountByPath_[recorded.path];
            // Waiting gives up the mutex, so setters, getters and other requests go on meanwhile.
            released_.wait(lock, [&] {
                return stopping_ || releaseCount_ != seen
                    || releaseCountByPath_[recorded.path] != seenForPath;
            });
        }
        // Waits on the condition variable and does not sleep, so the destructor can cut the delay
        // short. A release wakes it but does not end it, and for a held answer the delay starts
        // only after the release.
        if (answer.delayMs > 0)
            released_.wait_for(lock, std::chrono::milliseconds(answer.delayMs),
                               [&] { return stopping_; });
    }

    if (answer.closeUnanswered) {
        closeConnection(req);
        return;
    }
    res.status = answer.status;
    if (!answer.location.empty())
        res.set_header("Location", answer.location);
    // For the body "[]" the announced length is 2 + 64 = 66 bytes. The provider returns false at
    // once, which makes the library give up the response.
    if (answer.dropConnection) {
        // Promise a body and send none: the client sees the connection close mid-answer.
        res.set_content_provider(
            answer.body.size() + 64, answer.contentType,
            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (answer.endless) {
        // Chunked sending announces no total length, so the client cannot tell that no end will
        // come. The library calls the provider again until it returns false.
        res.set_chunked_content_provider(
            answer.contentType, [this, chunk = answer.body](std::size_t, httplib::DataSink& sink) {
                {
                    // The lock covers only the flag and is dropped before the write, so a slow
                    // client does not block the rest of the service.
                    std::lock_guard lock(mutex_);
                    if (stopping_)
                        return false;
                }
                if (!sink.write(chunk.data(), chunk.size()))
                    return false; // the client has gone
                std::lock_guard lock(mutex_);
                // Counted only after a successful write, so a chunk refused because the client
                // left is not included.
                endlessBytesSent_ += chunk.size();
                return true;
            });
        return;
    }
    res.set_content(answer.body, answer.contentType);
}

} // namespace webservice
