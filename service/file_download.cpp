// SPDX-License-Identifier: MIT
#include "service/file_download.h"

#include "service/http_client.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QCoroNetworkReply>

namespace service {

QCoro::Task<DownloadOutcome> downloadToTemporaryFile(QUrl url)
{
    DownloadOutcome outcome;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zumrel-firmware-XXXXXX.hex"));
    file.setAutoRemove(false);
    if (!file.open()) {
        outcome.errorDescription = file.errorString();
        co_return outcome;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
    // The manager is never destroyed, so nothing deletes the reply under us.
    QNetworkReply* const reply = httpClient().get(request);
    // Written as it arrives, so a large file never sits in memory whole. A failed write
    // (a full disk) fails the download: a cut file must never look like a good one.
    QString writeError;
    const auto writeAvailable = [&] {
        const QByteArray chunk = reply->readAll();
        if (writeError.isEmpty() && !chunk.isEmpty() && file.write(chunk) != chunk.size())
            writeError = file.errorString();
    };
    const QMetaObject::Connection streaming =
        QObject::connect(reply, &QNetworkReply::readyRead, reply, writeAvailable);
    co_await reply;
    QObject::disconnect(streaming);
    writeAvailable();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || transportFailed(reply->error(), status.toInt()))
        outcome.errorDescription = reply->errorString();
    else if (!writeError.isEmpty())
        outcome.errorDescription = writeError;
    else if (!file.flush())
        outcome.errorDescription = file.errorString();
    reply->deleteLater();

    file.close();
    if (!outcome.errorDescription.isEmpty()) {
        file.remove();
        co_return outcome;
    }
    outcome.ok = true;
    outcome.path = QFileInfo(file.fileName()).absoluteFilePath();
    co_return outcome;
}

} // namespace service
