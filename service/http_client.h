// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <optional>
#include <string_view>

class QNetworkAccessManager;

namespace service {

// How long a request may go without progress before it fails.
inline constexpr int TRANSFER_TIMEOUT_MS = 60000;

// The one HTTP client of the process (default settings, transfer time-out 60 s).
// Made at first use; main thread only, after the QCoreApplication exists.
QNetworkAccessManager& httpClient();

// The text as a URL, strictly: nothing is escaped, and a text that is no valid absolute
// http or https address with a host gives none. Any thread.
std::optional<QUrl> strictURL(std::string_view text);

// A request with the settings every exchange with the service shares: the 60 s transfer
// time-out and the protocol's default cache policy; no header of our own.
QNetworkRequest serviceRequest(const QUrl& url);

// The end of one exchange. answered is true when the service sent an answer, whatever
// its HTTP status; otherwise errorDescription tells what failed on the way.
struct HttpOutcome {
    bool answered = false;
    QByteArray body;                // the answer's body, unchanged
    QString errorDescription;       // the transport's text when nothing was answered
    QString responseDescription;    // a one-line description of the answer
};

// Whether a reply's error stands for a failed transfer rather than an HTTP status that
// the server answered with (Qt turns statuses of 400 and above into errors of its own).
bool transportFailed(QNetworkReply::NetworkError error, int status);

// Sends a POST with the body through the shared client and waits for its end. A request
// without a content type is a form: it goes out as "application/x-www-form-urlencoded",
// the type Qt would pick for it. The request goes out once: a connection that closes
// before any answer fails it ("Connection closed") instead of sending it again, and a
// redirect that would post the body again (307, 308) is taken as the answer. Runs on the
// main thread and suspends only while the exchange is in flight; never throws.
QCoro::Task<HttpOutcome> post(QNetworkRequest request, QByteArray body);

} // namespace service
