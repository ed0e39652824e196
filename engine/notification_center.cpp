// SPDX-License-Identifier: MIT
#include "engine/notification_center.h"

#include <QCoreApplication>
#include <QThread>

// Delivers named notifications over a single Qt signal: posting emits it, and each subscription is
// a connection that compares the name before it calls its handler. Posts from other threads pass
// through this object's event loop first.
NotificationCenter::NotificationCenter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<Notification>("Notification");
}

void NotificationCenter::post(const QString& name, QObject* object)
{
    const Notification notification{name, object};
    if (QThread::currentThread() == thread()) {
        Q_EMIT posted(notification);
        return;
    }
    // The lambda owns a copy of the notification; if the sender is destroyed before it runs,
    // handlers find a null object.
    QMetaObject::invokeMethod(
        this, [this, notification] { Q_EMIT posted(notification); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::subscribe(const QString& name, QObject* context,
                                                      Handler handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification& notification) {
                       if (notification.name == name)
                           handler(notification);
                   });
}

const QString& scanDevicesNotification()
{
    static const QString name = QStringLiteral("scan_devices_notification");
    return name;
}
