// SPDX-License-Identifier: MIT
#include "platform/linux/qt_dispatch.h"
#include "platform/linux/system_clock.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/support/event_loop.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

// Checks the clocks and the thread dispatcher that other code builds on. The virtual clock moves
// its time by the amount slept and keeps a list in seconds, so 500 ms and 2 s give 2.5 in total,
// while the system clock is measured over a 20 ms sleep. The dispatch test hops from this thread
// to the background and back.
TEST(VirtualClock, SleepsAdvanceTimeAndAreRecorded)
{
    fakes::VirtualClock clock;
    const double start = clock.now();
    clock.sleepFor(std::chrono::milliseconds(500));
    clock.sleepFor(std::chrono::seconds(2));
    EXPECT_DOUBLE_EQ(clock.now() - start, 2.5);
    EXPECT_EQ(clock.sleeps(), (std::vector<double>{0.5, 2.0}));
}

TEST(SystemClock, NeverGoesBackwardsAndSleepsAtLeastTheTimeAsked)
{
    platform::linux_impl::SystemClock clock;
    const double start = clock.now();
    clock.sleepFor(std::chrono::milliseconds(20));
    EXPECT_GE(clock.now() - start, 0.020);
}

TEST(QtDispatch, BackgroundWorkRunsOffTheMainThreadAndMainWorkRunsInOrderOnIt)
{
    platform::linux_impl::QtDispatch dispatch;
    QThread* mainThread = QThread::currentThread();
    std::atomic<bool> ranInBackground{false};
    std::vector<int> order;
    QThread* posterThread = nullptr;

    dispatch.runInBackground([&] {
        ranInBackground = QThread::currentThread() != mainThread;
        dispatch.postToMain([&] {
            posterThread = QThread::currentThread();
            order.push_back(1);
        });
        // Posted from the same background job as the first, so the expected order is the order of
        // posting.
        dispatch.postToMain([&] { order.push_back(2); });
    });

    // The posted work needs this thread's event loop to run. Waiting for both entries also keeps
    // the locals captured by reference alive until the lambdas are done with them.
    ASSERT_TRUE(support::processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_TRUE(ranInBackground);
    EXPECT_EQ(posterThread, mainThread);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
