// SPDX-License-Identifier: MIT
#include "ui/single_instance.h"

#include "ui/opened_url.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections that have reached the socket but are not taken yet (the kernel's queue).
constexpr int LISTEN_BACKLOG = 50;
// How soon accept() is tried again after it failed for want of descriptors or memory.
constexpr std::chrono::milliseconds ACCEPT_RETRY { 250 };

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
    acceptRetry_.setSingleShot(true);
    acceptRetry_.setInterval(ACCEPT_RETRY);
    connect(&acceptRetry_, &QTimer::timeout, this, [this] { incoming_->setEnabled(true); });
}

SingleInstance::~SingleInstance()
{
    if (listener_ < 0)
        return;
    incoming_.reset();
    ::close(listener_);
    QFile::remove(socketPath_);
}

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
        QFile::remove(socketPath_);
        return listen() ? Role::Running : Role::Alone;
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

bool SingleInstance::listen()
{
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(descriptor);
        return false;
    }
    // No one can connect before listen(), so the socket is the user's alone from the start.
    if (::chmod(path.constData(), S_IRWXU) != 0 || ::listen(descriptor, LISTEN_BACKLOG) != 0) {
        ::close(descriptor);
        QFile::remove(socketPath_);
        return false;
    }
    listener_ = descriptor;
    incoming_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(incoming_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (connections_ < MAX_CONNECTIONS) {
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            serve(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors (or memory): the connection waits in the backlog meanwhile.
            incoming_->setEnabled(false);
            acceptRetry_.start();
        }
        return;
    }
    // The rest wait in the backlog until a connection ends.
    incoming_->setEnabled(false);
}

void SingleInstance::connectionEnded()
{
    --connections_;
    if (!acceptRetry_.isActive())
        incoming_->setEnabled(true);
}

void SingleInstance::serve(int descriptor)
{
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(descriptor);
        return;
    }
    ++connections_;
    connect(socket, &QObject::destroyed, this, &SingleInstance::connectionEnded);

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
            message->bytes.append(socket->read(MAX_OPENED_URL_BYTES + 1 - message->bytes.size()));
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
