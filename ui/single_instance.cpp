// SPDX-License-Identifier: MIT
#include "ui/single_instance.h"

#include "ui/opened_url.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <memory>
#include <unistd.h>

namespace {

// Sends one message and closes: the receiver takes the close as the message's end.
bool handOver(const QString& socketPath, const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (!socket.waitForConnected(1000))
        return false;
    if (!message.isEmpty()) {
        if (socket.write(message) != message.size())
            return false;
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(1000))
                return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

// The message as text, or nothing when it is not valid UTF-8.
std::optional<QString> decodeMessage(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
    , lock_(socketPath_ + QStringLiteral(".lock"))
{
    // A live instance's lock never goes stale by age; one whose process is gone does.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    // Qt checks that the runtime folder is the user's own with mode 0700 (and makes one
    // in the temporary folder where XDG_RUNTIME_DIR is unset); it answers empty otherwise.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/zumrel-firmware-loader-") + QString::number(::getuid());
}

SingleInstance::Role SingleInstance::claim(const QString& url, std::chrono::milliseconds patience)
{
    if (socketPath_.isEmpty())
        return Role::Alone;
    if (lock_.tryLock(0)) {
        // Only the lock's holder listens, so a socket left here is a crashed one's.
        QLocalServer::removeServer(socketPath_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(socketPath_))
            return Role::Alone;
        connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        return Role::Running;
    }
    if (lock_.error() != QLockFile::LockFailedError)
        return Role::Alone;

    // The running instance may hold the lock and not listen yet: try for a while.
    const QByteArray message = url.toUtf8();
    const QDeadlineTimer deadline(patience);
    while (true) {
        if (handOver(socketPath_, message))
            return Role::HandedOver;
        if (deadline.hasExpired())
            return Role::Unanswered;
        QThread::msleep(50);
    }
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        struct Message {
            QByteArray bytes;
            bool dropped = false;
        };
        auto message = std::make_shared<Message>();
        const auto drop = [socket, message] {
            message->dropped = true;
            message->bytes.clear();
            socket->abort();
            socket->deleteLater();
        };
        const auto readAvailable = [socket, message, drop] {
            while (!message->dropped && socket->bytesAvailable() > 0) {
                message->bytes.append(
                    socket->read(MAX_OPENED_URL_BYTES + 1 - message->bytes.size()));
                if (message->bytes.size() > MAX_OPENED_URL_BYTES)
                    drop();
            }
        };

        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, drop);
        deadline->start(MESSAGE_DEADLINE);
        connect(socket, &QLocalSocket::readyRead, socket, readAvailable);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, message, readAvailable] {
            if (message->dropped)
                return;
            readAvailable();
            socket->deleteLater();
            if (message->dropped)
                return;
            deliver(message->bytes);
        });
    }
}

void SingleInstance::deliver(const QByteArray& message)
{
    const auto text = decodeMessage(message);
    if (!text)
        return;
    if (!text->isEmpty()) {
        if (!isZumrelURL(*text))
            return;
        Q_EMIT urlReceived(*text);
    }
    Q_EMIT raiseRequested();
}
