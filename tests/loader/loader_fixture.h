// SPDX-License-Identifier: MIT
// A loader wired to fakes: the simulated bus, virtual time, recorded log and console,
// and a dispatch that holds the programming worker until the test runs it.
#pragma once

#include "loader/loader.h"
#include "loader/loader_internal.h"
#include "loader/loader_services.h"
#include "platform/linux/qt_dispatch.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/recorders.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/loader/hex_writer.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace loadertest {

// Background work waits until runWorker(), which runs it on a thread of its own and
// joins it; main-thread work goes through the real Qt dispatch, and the thread and
// load status after each such task are recorded.
class HeldDispatch final : public platform::Dispatch {
public:
    struct MainTask {
        bool onMainThread;
        LoadStatus statusAfter;
    };

    void runInBackground(Work work) override
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }

    void postToMain(Work work) override
    {
        real_.postToMain([this, work = std::move(work)] {
            work();
            std::lock_guard lock(mutex_);
            mainTasks_.push_back(
                {QThread::currentThread() == QCoreApplication::instance()->thread(),
                 getLoadStatus()});
        });
    }

    std::size_t pendingWorkers() const
    {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

    // Runs the held worker to its end; returns whether it ran off the main thread.
    bool runWorker()
    {
        Work work;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return false;
            work = std::move(pending_.front());
            pending_.erase(pending_.begin());
        }
        bool offMain = false;
        const auto mainId = std::this_thread::get_id();
        std::thread worker([&] {
            offMain = std::this_thread::get_id() != mainId;
            work();
        });
        worker.join();
        return offMain;
    }

    std::vector<MainTask> mainTasks() const
    {
        std::lock_guard lock(mutex_);
        return mainTasks_;
    }

    // Runs the main thread's queue until `count` tasks of ours have run.
    bool waitForMainTasks(std::size_t count)
    {
        return support::processEventsUntil([&] { return mainTasks().size() >= count; });
    }

private:
    platform::linux_impl::QtDispatch real_;
    mutable std::mutex mutex_;
    std::vector<Work> pending_;
    std::vector<MainTask> mainTasks_;
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLoaderServices(bus, clock, recorder.log, recorder.console, dispatch);
        // The loader's state lives for the process: forget what an earlier test left.
        loader::closeHalfkayDevice();
        loader::openedDevice.reset();
        setLoadStatus(LOAD_STATUS_IDLE);
        recorder.clear();
        bus.setFailedWriteCost(&clock, 0.25);
    }

    void TearDown() override
    {
        // A worker left held would keep the loader busy for the next test.
        while (dispatch.pendingWorkers() > 0)
            dispatch.runWorker();
        support::processEventsUntil([] { return !loader::workerRunning.load(); }, 2000);
    }

    std::string fileUrl(const std::string& hex, const std::string& name = "firmware.hex")
    {
        return "file://" + dir.write(name, hex);
    }

    std::vector<std::string> logSince(std::size_t first) const
    {
        auto lines = recorder.logLines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
                lines.end()};
    }

    fakes::Recorder recorder;
    fakes::VirtualClock clock;
    fakes::FakeHidBus bus;
    HeldDispatch dispatch;
    hexfile::TempDir dir;
};

} // namespace loadertest
