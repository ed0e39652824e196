// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace support {

// Runs the main thread's event loop until the condition holds or the (real-time) limit
// has passed; returns the condition's last value. The limit only guards against a hung
// test: a passing test returns as soon as the condition holds.
template <typename Condition>
bool processEventsUntil(Condition condition, int limitMs = 10000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace support
