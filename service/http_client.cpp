// SPDX-License-Identifier: MIT
#include "service/http_client.h"

#include "service/single_send_body.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace service {

QNetworkAccessManager& httpClient()
{
    // Deliberately never destroyed: replies still in flight at exit must not outlive it.
    static QNetworkAccessManager* const client = [] {
        auto* manager = new QNetworkAccessManager();
        manager->setTransferTimeout(TRANSFER_TIMEOUT_MS);
        return manager;
    }();
    // Its HTTP thread, though, stops with the application object: left running into the
    // exit handlers, it meets Qt's type registry torn down under it ("Trying to construct
    // an instance of an invalid type"). Clearing the connection cache stops it, and the
    // next request starts another. A thread that waits for the main thread (Qt has it ask
    // there for a body to be rewound before it sends a request again) is let go first:
    // the events that the main thread will never run are dropped.
    static QPointer<QCoreApplication> application;
    if (application != QCoreApplication::instance()) {
        application = QCoreApplication::instance();
        QObject::connect(application, &QObject::destroyed, client, [] {
            QCoreApplication::removePostedEvents(nullptr);
            client->clearConnectionCache();
        });
    }
    return *client;
}

std::optional<QUrl> strictURL(std::string_view text)
{
    // QUrl's strict mode still lets blanks' cousins through in some places (non-ASCII
    // text); an address is printable ASCII only, and nothing gets escaped for it.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return std::nullopt;
    }
    QUrl url(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
             QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // The client also fetches file: and data: addresses; only the web's two count here.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

QNetworkRequest serviceRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::PreferNetwork);
    return request;
}

// Whether the reply's error stands for a failed transfer rather than an HTTP status the
// service answered with. Qt maps a status of 400 and above to an error of its own: most
// to the content and server classes, but 400 and 418 to ProtocolInvalidOperationError and
// 407 to ProxyAuthenticationRequiredError.
bool transportFailed(QNetworkReply::NetworkError error, int status)
{
    const int code = static_cast<int>(error);
    if (code == QNetworkReply::NoError)
        return false;
    if (status < 400)
        return true;
    const bool contentClass = code >= 201 && code <= 299; // 401, 403, 404, 409, 410, 4xx
    const bool serverClass = code >= 401 && code <= 499;  // 500, 501, 503, 5xx
    const bool otherStatusError = error == QNetworkReply::ProtocolInvalidOperationError
        || error == QNetworkReply::ProxyAuthenticationRequiredError;
    return !(contentClass || serverClass || otherStatusError);
}

namespace {

QString describeResponse(QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString text = QStringLiteral("{ URL: %1 } { Status Code: %2, Headers {")
                       .arg(reply.url().toString())
                       .arg(status);
    for (const auto& [name, value] : reply.rawHeaderPairs())
        text += QStringLiteral(" \"%1\" = \"%2\";")
                    .arg(QString::fromLatin1(name), QString::fromLatin1(value));
    text += QStringLiteral(" } }");
    return text;
}

} // namespace

QCoro::Task<HttpOutcome> post(QNetworkRequest request, QByteArray body)
{
    // Qt sends a body without a content type as this form type anyway, but warns about
    // it on stderr for every request; naming it leaves the request's header lines as
    // they were.
    if (!request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // Each request goes out once: a body that cannot be rewound turns Qt's resend into an
    // error. The header lines stay those Qt writes for a body held in memory.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* const sent = new SingleSendBody(std::move(body));
    // The manager is never destroyed, so nothing deletes the reply under us.
    QNetworkReply* const reply = httpClient().post(request, sent);
    sent->setParent(reply);
    co_await reply;

    HttpOutcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status, Qt wanted to send the request again because the connection
    // closed before any answer; with one, the answer was a redirect that would post the
    // body again (307, 308). That is not followed: it counts like any other status.
    const bool resendRefused = sent->resendRefused();
    if (resendRefused && !status.isValid()) {
        // Qt's own text for the closed connection, not the "Unknown error" it gives the
        // refused resend.
        outcome.errorDescription = QCoreApplication::translate("QHttp", "Connection closed");
    } else if (!resendRefused
        && (!status.isValid() || transportFailed(reply->error(), status.toInt()))) {
        outcome.errorDescription = reply->errorString();
    } else {
        outcome.answered = true;
        outcome.body = reply->readAll();
        outcome.responseDescription = describeResponse(*reply);
    }
    reply->deleteLater();
    co_return outcome;
}

} // namespace service
