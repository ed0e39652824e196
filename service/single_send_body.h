// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIODevice>

namespace service {

// A request body that can be read once and never rewound. Qt's HTTP layer sends a request
// again when the connection closes before an answer, and rewinds the body for that; this
// one refuses, so the resend ends the reply with ContentReSendError instead. Qt reads it
// straight from here only when the request carries a Content-Length and
// DoNotBufferUploadDataAttribute; otherwise it buffers the body itself, and a buffer
// rewinds. Open for reading once made.
class SingleSendBody : public QIODevice {
public:
    explicit SingleSendBody(QByteArray data, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Refuses, and notes that a resend was asked for.
    bool reset() override;
    bool resendRefused() const { return resendRefused_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 position_ = 0;
    bool resendRefused_ = false;
};

} // namespace service
