// SPDX-License-Identifier: MIT
#pragma once

// umockdev first: GLib's headers use names that Qt's keywords would take.
#include <umockdev.h>

#include <gtest/gtest.h>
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

} // namespace support
