// SPDX-License-Identifier: MIT
#pragma once

// umockdev first: GLib's headers use names that Qt's keywords would take.
#include <umockdev.h>

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace support {

// A fixture with a fresh umockdev testbed: the test binary runs under umockdev-wrapper,
// so /sys and /dev are the testbed's. Device paths handed to `keep` are freed at the end.
class UmockdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbed_ = umockdev_testbed_new();
        // Asked only after the testbed exists: umockdev caches the first answer.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
    }

    void TearDown() override
    {
        for (gchar* path : paths_)
            g_free(path);
        if (testbed_) // a test skipped before the testbed was made
            g_object_unref(testbed_);
    }

    gchar* keep(gchar* path)
    {
        EXPECT_NE(path, nullptr);
        paths_.push_back(path);
        return path;
    }

    UMockdevTestbed* testbed_ = nullptr;

private:
    std::vector<gchar*> paths_;
};

// Plays one device node of the testbed: an umockdev ioctl handler attached to the node,
// whose signals ("handle-ioctl", "handle-read", "handle-write") `connect` hooks up. The
// handler runs on a GLib loop of its own thread, so it answers while the test blocks in
// the code under test. Declare it after everything its signal handlers use, so that it
// stops first.
class MockNode {
public:
    using Connect = std::function<void(UMockdevIoctlBase* handler)>;

    MockNode(UMockdevTestbed* testbed, const char* node, const Connect& connect)
    {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<bool> attached;
        auto ready = attached.get_future();
        thread_ = std::thread([&] {
            g_main_context_push_thread_default(context_);
            handler_ = umockdev_ioctl_base_new();
            connect(handler_);
            GError* error = nullptr;
            const bool ok = umockdev_testbed_attach_ioctl(testbed, node, handler_, &error);
            if (error)
                g_error_free(error);
            attached.set_value(ok);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        attached_ = ready.get();
    }

    ~MockNode()
    {
        g_main_loop_quit(loop_);
        g_main_context_wakeup(context_);
        thread_.join();
        g_object_unref(handler_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    MockNode(const MockNode&) = delete;
    MockNode& operator=(const MockNode&) = delete;

    bool attached() const { return attached_; }

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::thread thread_;
    bool attached_ = false;
};

} // namespace support
