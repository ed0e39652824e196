// SPDX-License-Identifier: MIT
#pragma once

#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

// One running instance per user. The first launch becomes the running instance: it holds
// a lock file and listens on a local socket beside it, in the user's runtime folder. A
// later launch finds the lock held, hands its zumrel: URL (or nothing) to the running
// instance over the socket and exits, so no second window opens.
//
// What arrives on the socket is untrusted: a connection carries one message, at most
// MAX_OPENED_URL_BYTES, which the sender ends by closing; it must be empty (a launch
// without a URL) or a zumrel: URL, and it must end within a few seconds. Anything else is
// dropped unseen. The socket is the user's alone (a 0700 runtime folder, user-only access).
//
// The listening socket stays open for the instance's whole life, whatever happens to
// accept(): at most MAX_CONNECTIONS are served at once and the rest wait in the kernel's
// backlog, and while the process is out of descriptors accepting pauses and is retried, so
// neither a flood of connections nor a shortage elsewhere in the process ends hand-overs.
//
// Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Running, // this process is the running instance and takes hand-overs
        HandedOver, // another instance runs and has this launch's URL: exit now
        Alone, // no lock or socket could be set up: run, without hand-overs
        Unanswered, // another instance holds the lock but took no hand-over in time
    };

    // `socketPath` is the socket's full path; the lock file is `socketPath` + ".lock".
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides this launch's role; `url` is what a hand-over carries (empty for none).
    // Blocks at most `patience` while a running instance does not answer yet.
    Role claim(
        const QString& url, std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

    // "zumrel-firmware-loader-<uid>" in the user's runtime folder; empty where the
    // runtime folder is missing or not the user's own.
    static QString defaultSocketPath();

    // How long a connection may stay open before its message is complete.
    static constexpr std::chrono::milliseconds MESSAGE_DEADLINE { 5000 };
    // How many connections are served at once; later ones wait until one of them ends.
    static constexpr int MAX_CONNECTIONS = 64;

Q_SIGNALS:
    // A later launch handed over this zumrel: URL.
    void urlReceived(const QString& url);
    // A later launch handed over, with or without a URL: the window should come forward.
    void raiseRequested();

private:
    bool listen();
    void acceptConnections();
    void serve(int descriptor);
    void connectionEnded();
    void deliver(const QByteArray& message);

    QString socketPath_;
    QLockFile lock_;
    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> incoming_;
    // Runs while accept() is short of descriptors; accepting resumes when it fires.
    QTimer acceptRetry_;
    int connections_ = 0;
};
