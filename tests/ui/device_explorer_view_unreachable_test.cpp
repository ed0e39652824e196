// SPDX-License-Identifier: MIT
// The service's base points at a loopback port where nothing listens.
#include "tests/ui/sheet_fixture.h"

#include <vector>

namespace {

// The variable exists for its initializer, which registers the environment before main() runs the
// tests. GoogleTest owns the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::RefusedPort));

using rig::SheetTest;
using Lines = std::vector<std::string>;

TEST_F(SheetTest, ARefusedConnectionLeavesTheSheetOpenWithOneConsoleLine)
{
    clickMe();
    EXPECT_TRUE(sheet->isLoading());
    ASSERT_TRUE(support::processEventsUntil([&] { return !sheet->isLoading(); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->busyIndicator()->isVisible());
    // Comparing the whole output shows that nothing else was written.
    EXPECT_EQ(w.recorder.outText(), Lines{"\"Error => Connection refused\"\n"});

    // It can be used again.
    clickMe();
    // The second click adds a line of its own, so the count goes from 1 to 2.
    ASSERT_TRUE(support::processEventsUntil([&] { return w.recorder.outText().size() == 2; }));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(SheetTest, AFailureAfterTheSheetHasGoneStillWritesItsLine)
{
    clickMe();
    clickClose();
    sheet->deleteLater();
    rig::runDeferredDeletes();
    ASSERT_FALSE(sheet);
    // Waits on the recorder, since the sheet is already deleted and cannot report the end of the
    // sync.
    ASSERT_TRUE(support::processEventsUntil([&] { return !w.recorder.outText().empty(); }));
    EXPECT_EQ(w.recorder.outText(), Lines{"\"Error => Connection refused\"\n"});
}

} // namespace
