// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>
#include <QCoroTask>

namespace service {

// The end of one file download. On success `path` names the file that holds the body,
// whatever the HTTP status was; otherwise `errorDescription` tells what failed and no
// file is left behind.
struct DownloadOutcome {
    bool ok = false;
    QString path;             // absolute
    QString errorDescription; // the transport's or the file's text on failure
};

// Fetches the URL with a GET through the shared client (60 s transfer time-out) and
// streams the body into a new temporary file in the system's temporary folder, which is
// kept: the caller owns it. Main thread; suspends only while the transfer runs.
QCoro::Task<DownloadOutcome> downloadToTemporaryFile(QUrl url);

} // namespace service
