// SPDX-License-Identifier: MIT
#include "service/file_download.h"

#include "service/http_client.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>

namespace service {

namespace {

// Without a bound, Qt's network thread reads ahead of us as fast as the server sends: the
// body piles up in memory, other requests wait, and an abort takes hold only once it
// stops (some 500 MB later on loopback).
constexpr qint64 READ_BUFFER_BYTES = 1024 * 1024;

// A write the disk takes only in part returns the shorter count and no error; writing
// the rest gives the system's reason ("No space left on device").
bool writeWhole(QFile& file, const QByteArray& data)
{
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

bool isSecureSource(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // QUrl gives the host in lower case, an IPv6 address without its brackets.
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QCoro::Task<DownloadOutcome> downloadToTemporaryFile(QUrl url, qsizetype maxPathBytes)
{
    DownloadOutcome outcome;
    // The file is flashed as it comes, with no signature: over plain http anyone on the
    // way could swap it.
    if (!isSecureSource(url)) {
        outcome.errorDescription = QStringLiteral(
            "A secure connection (https) is required to download the firmware file");
        co_return outcome;
    }

    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zumrel-firmware-XXXXXX.hex"));
    file.setAutoRemove(false);
    if (!file.open()) {
        outcome.errorDescription = file.errorString();
        co_return outcome;
    }
    const QString path = QFileInfo(file.fileName()).absoluteFilePath();
    if (path.toUtf8().size() > maxPathBytes) {
        outcome.errorDescription
            = QStringLiteral("The temporary file's path is longer than %1 bytes").arg(maxPathBytes);
        file.remove();
        co_return outcome;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
    // The manager is never destroyed, so nothing deletes the reply under us.
    QNetworkReply* const reply = httpClient().get(request);
    reply->setReadBufferSize(READ_BUFFER_BYTES);
    // Written as it arrives, so a large file never sits in memory whole. A failed write
    // (a full disk) or a body past the bound fails the download and ends the transfer at
    // once: a cut file must never look like a good one, and a server that never stops
    // sending would otherwise fill the disk while the run stays busy.
    QString failure;
    qint64 received = 0;
    const auto writeAvailable = [&] {
        if (!failure.isEmpty())
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > MAX_FIRMWARE_FILE_BYTES)
            failure = QStringLiteral("The firmware file is larger than %1 MiB")
                          .arg(MAX_FIRMWARE_FILE_BYTES / (1024 * 1024));
        else if (!writeWhole(file, chunk))
            failure = file.errorString();
        // Last: abort() finishes the reply, which resumes this coroutine and may end it
        // before abort() returns, so nothing here may follow it.
        if (!failure.isEmpty())
            reply->abort();
    };
    const QMetaObject::Connection streaming =
        QObject::connect(reply, &QNetworkReply::readyRead, reply, writeAvailable);
    co_await reply;
    QObject::disconnect(streaming);
    writeAvailable();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!failure.isEmpty())
        outcome.errorDescription = failure; // before the abort's "Operation canceled"
    else if (!status.isValid() || transportFailed(reply->error(), status.toInt()))
        outcome.errorDescription = reply->errorString();
    else if (!file.flush())
        outcome.errorDescription = file.errorString();
    reply->deleteLater();

    file.close();
    if (!outcome.errorDescription.isEmpty()) {
        file.remove();
        co_return outcome;
    }
    outcome.ok = true;
    outcome.path = path;
    co_return outcome;
}

} // namespace service
