// SPDX-License-Identifier: MIT
#include "platform/linux/qt_dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace platform::linux_impl {

// Hands work to Qt without waiting for it: background work goes to the global thread pool,
// main-thread work is queued even when posted from the main thread.
void QtDispatch::runInBackground(Work work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

void QtDispatch::postToMain(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                              Qt::QueuedConnection);
}

} // namespace platform::linux_impl
