// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// One notification as it is posted: a name and an optional sender object. It carries no
// other data.
struct Notification {
    QString name;
    QPointer<QObject> object;
};

// The process's notification centre: post by name, subscribe by name. A plain registry
// in this process; nothing of the machine is behind it. One is made in main() (or by a
// test) and handed down like the platform services.
//
// Handlers run on the main thread: a post made there reaches every subscriber before
// post() returns, in the order they subscribed; a post from another thread is queued to
// the main thread. A subscription ends when its context object is destroyed or when it
// is disconnected.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(QObject* parent = nullptr);

    void post(const QString& name, QObject* object = nullptr);
    QMetaObject::Connection subscribe(const QString& name, QObject* context, Handler handler);

Q_SIGNALS:
    void posted(const Notification& notification);
};

// "scan_devices_notification": the request for a rescan of the device list, posted by the
// window's Refresh button without a sender. Made once per process, at first use.
const QString& scanDevicesNotification();
