// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace webservice {

// What the local service answers to one request.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    bool endless = false;   // the body never ends: `body` goes out again and again
    int delayMs = 0;        // a slow answer: the handler waits this long first
    bool held = false;      // the handler waits for release() or release(its path)
    bool dropConnection = false; // headers go out, then the connection closes mid-body
    bool closeUnanswered = false; // the connection closes once the request is read
    std::string location;         // sent as the Location header (a redirect's target)

    // Faults the tests use.
    static Answer json(std::string body);
    static Answer errorPage(int status = 500);
    static Answer malformedJson();
    static Answer objectInsteadOfArray();
    static Answer endlessBody();
    static Answer dropped();
    static Answer closedUnanswered();
    static Answer redirect(int status, std::string location);
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the service received it: the exact body, and the headers sorted by
// name (the HTTP server library keeps no arrival order).
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    Headers headers;

    // The value of the first header of that name (case-insensitive); "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // The body decoded as an application/x-www-form-urlencoded form, fields in order.
    std::vector<std::pair<std::string, std::string>> formFields() const;
};

// Decodes a form body: "+" is a blank, "%XX" a byte; pairs split at "&", name and value
// at the first "=".
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body);

// The web service's stand-in for the tests: plain HTTP on 127.0.0.1 and a port the
// system picks, started by the constructor and stopped by the destructor. The three
// endpoints under /services/ answer as set (per test, and per account key for the
// descriptor query) and record what they receive; any other path is a GET of a firmware
// file served from memory (404 with an HTML page when none is set). Thread-safe.
class LocalWebService {
public:
    LocalWebService();
    ~LocalWebService();
    LocalWebService(const LocalWebService&) = delete;
    LocalWebService& operator=(const LocalWebService&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", the form the app's base address takes in tests.
    std::string baseURL() const;

    // Forgets every answer, file and record set before.
    void reset();

    void setDescriptorAnswer(Answer answer);
    // Overrides the descriptor answer for queries whose "KEY" field has this value.
    void setDescriptorAnswerForKey(const std::string& key, Answer answer);
    void setUploadCompleteAnswer(Answer answer);
    void setDeviceExplorerAnswer(Answer answer);
    void serveFile(const std::string& path, std::string content, int status = 200);
    // A file answered as set: slow, held or dropped.
    void serveFile(const std::string& path, Answer answer);

    // Lets every held handler answer.
    void release();
    // Lets the held handlers of requests for that path answer, and no others.
    void release(const std::string& path);

    std::vector<RecordedRequest> descriptorQueries() const;
    std::vector<RecordedRequest> completionReports() const;
    std::vector<RecordedRequest> syncs() const;
    std::vector<RecordedRequest> fileRequests() const;
    // Requests that have reached a handler, also the ones still held or delayed.
    int requestsSeen() const;
    // Body bytes that endless answers have sent so far; each stops when its client goes.
    std::uint64_t endlessBytesSent() const;

    // A loopback port on which nothing listens (for refused connections).
    static int unusedPort();

private:
    enum class Endpoint { Descriptors, UploadComplete, DeviceExplorer, File };
    void serve(Endpoint endpoint, const void* request, void* response);
    Answer answerFor(Endpoint endpoint, const RecordedRequest& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    unsigned long releaseCount_ = 0;
    std::map<std::string, unsigned long> releaseCountByPath_;
    int requestsSeen_ = 0;
    std::uint64_t endlessBytesSent_ = 0;
    Answer descriptorAnswer_;
    std::map<std::string, Answer> descriptorAnswersByKey_;
    Answer uploadCompleteAnswer_;
    Answer deviceExplorerAnswer_;
    std::map<std::string, Answer> files_;
    std::vector<RecordedRequest> descriptorQueries_;
    std::vector<RecordedRequest> completionReports_;
    std::vector<RecordedRequest> syncs_;
    std::vector<RecordedRequest> fileRequests_;
};

} // namespace webservice
