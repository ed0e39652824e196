// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>
#include <QCoroTask>

namespace service {

// The largest firmware file taken, in bytes: the HEX text of the largest image the
// loader can program is about 23 MB. A longer body fails the download.
inline constexpr qint64 MAX_FIRMWARE_FILE_BYTES = 64 * 1024 * 1024;

// The end of one file download. On success `path` names the file that holds the body,
// whatever the HTTP status was; otherwise `errorDescription` tells what failed and no
// file is left behind.
struct DownloadOutcome {
    bool ok = false;
    QString path;             // absolute
    QString errorDescription; // the transport's, the file's or our own text on failure
};

// Whether firmware may be fetched from the address: over https, or over http from a
// loopback host (127.0.0.0/8, ::1, localhost), which never leaves the machine.
bool isSecureSource(const QUrl& url);

// Fetches the URL with a GET through the shared client (60 s transfer time-out) and
// streams the body into a new temporary file in the system's temporary folder, which is
// kept: the caller owns it. Fails before any request when the address is no secure
// source, or when the file's absolute path takes more than `maxPathBytes` bytes in
// UTF-8; fails at once on a body beyond MAX_FIRMWARE_FILE_BYTES or a failed write.
// Main thread; suspends only while the transfer runs.
QCoro::Task<DownloadOutcome> downloadToTemporaryFile(QUrl url, qsizetype maxPathBytes);

} // namespace service
