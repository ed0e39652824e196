// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The window's one flag about scan requests. The request itself travels through the
// process's NotificationCenter; this model only records that the device table has taken
// it (it clears the flag on each request). Shared by every window of the process.
// Every write publishes. Main thread only.
class NotificationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool notificationReceived READ notificationReceived WRITE setNotificationReceived
                   NOTIFY notificationReceivedChanged)

public:
    explicit NotificationManager(QObject* parent = nullptr) : QObject(parent) {}

    bool notificationReceived() const { return notificationReceived_; }
    void setNotificationReceived(bool value)
    {
        notificationReceived_ = value;
        Q_EMIT notificationReceivedChanged(value);
    }

Q_SIGNALS:
    void notificationReceivedChanged(bool value);

private:
    bool notificationReceived_ = false;
};
