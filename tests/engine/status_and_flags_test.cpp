// SPDX-License-Identifier: MIT
#include "engine/shared_device_list_model.h"
#include "engine/status_manager.h"
#include "loader/loader.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks StatusManager, which polls the process-wide load status into its own copy and raises a
// flag on a change, and SharedDeviceListModel, which holds three flags for buttons and loading.
// They publish differently: a poll that finds nothing new emits no signal, while a model
// assignment signals even when the value stays the same. Because the load status outlives a single
// test, the tests that poll set it before they create their manager.
TEST(StatusManager, PollCopiesChangesAndNeverClearsTheFlag)
{
    // The load status is the process's own; each test program starts it at 0.
    setLoadStatus(0);
    StatusManager manager;
    QSignalSpy stateSpy(&manager, &StatusManager::statusStateChanged);
    QSignalSpy changedSpy(&manager, &StatusManager::statusChangedChanged);

    // The pair is the changed flag, then the status. 0 equals a new manager's copy, so neither
    // signal fires.
    EXPECT_EQ(manager.pollStatus(), std::make_pair(false, 0u));
    EXPECT_EQ(stateSpy.count() + changedSpy.count(), 0);

    setLoadStatus(2);
    EXPECT_EQ(manager.pollStatus(), std::make_pair(true, 2u));
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(changedSpy.count(), 1);
    EXPECT_EQ(manager.pollStatus(), std::make_pair(true, 2u)); // flag still set, no write
    EXPECT_EQ(stateSpy.count() + changedSpy.count(), 2);

    manager.setStatusChanged(false); // the status tick acknowledges
    // The load status is still 2, equal to the copy, so the acknowledged flag is not raised again.
    EXPECT_EQ(manager.pollStatus(), std::make_pair(false, 2u));

    manager.setStatusChanged(true); // an upgrade task before its own write of the status
    // The poll finds no new status, but it leaves a flag that was set from outside alone.
    EXPECT_EQ(manager.pollStatus(), std::make_pair(true, 2u));
}

TEST(StatusManager, PollPublishesStateBeforeFlag)
{
    setLoadStatus(7);
    StatusManager manager;
    // One list takes both signals, since separate spies would show counts but not the order
    // between them.
    std::vector<std::string> order;
    QObject::connect(&manager, &StatusManager::statusStateChanged,
                     [&](quint32 v) { order.push_back("state " + std::to_string(v)); });
    QObject::connect(&manager, &StatusManager::statusChangedChanged,
                     [&](bool v) { order.push_back(std::string("changed ") + (v ? "1" : "0")); });
    manager.pollStatus();
    // State first means that a slot on the flag signal runs when the new status has already been
    // published.
    EXPECT_EQ(order, (std::vector<std::string>{"state 7", "changed 1"}));
}

TEST(StatusManager, TextsAndColoursOfEveryCode)
{
    using C = StatusColor;
    // The index is the code, so 0 is Idle and 12 is Permission denied. 13 and 14 lie past the last
    // code with a text and must give an empty string and no colour.
    const std::vector<std::pair<std::string, C>> expected = {
        {"Idle", C::Gray}, {"Preparing...", C::Orange}, {"Importing file...", C::White},
        {"Moving file...", C::White}, {"Checking device state...", C::Orange},
        {"Programming...", C::Orange}, {"Rebooting...", C::Orange}, {"Success", C::Green},
        {"Error - Unknown MCU device", C::Red}, {"Could not import file", C::Red},
        {"Bad file format", C::Red}, {"Program error", C::Red}, {"Permission denied", C::Red},
        {"", C::None}, {"", C::None}};
    for (std::uint32_t code = 0; code < expected.size(); ++code) {
        EXPECT_EQ(StatusManager::statusText(code), expected[code].first) << code;
        EXPECT_EQ(StatusManager::statusColor(code), expected[code].second) << code;
    }
    // The largest 32-bit value must take the same fallback as 13 and 14.
    EXPECT_EQ(StatusManager::statusText(0xFFFFFFFFu), "");
    EXPECT_EQ(StatusManager::statusColor(0xFFFFFFFFu), C::None);
}

// Create it before the calls to be counted, because a spy records only the signals emitted after
// its construction.
struct FlagSpies {
    explicit FlagSpies(SharedDeviceListModel& model)
        : upload(&model, &SharedDeviceListModel::isUploadButtonDisabledChanged),
          loading(&model, &SharedDeviceListModel::loadingInProgressChanged),
          actions(&model, &SharedDeviceListModel::actionButtonsDisabledChanged)
    {
    }
    QSignalSpy upload;
    QSignalSpy loading;
    QSignalSpy actions;
};

// The order is upload disabled, loading, actions disabled, so the idle state reads (true, false,
// false).
std::tuple<bool, bool, bool> flags(const SharedDeviceListModel& model)
{
    return {model.isUploadButtonDisabled(), model.loadingInProgress(),
            model.actionButtonsDisabled()};
}

TEST(SharedDeviceListModel, StartsIdleAndMovesBetweenStates)
{
    SharedDeviceListModel model;
    EXPECT_EQ(flags(model), std::make_tuple(true, false, false));
    model.enableUpload();
    EXPECT_EQ(flags(model), std::make_tuple(false, false, false));
    model.setLoadingInProgress(true); // the Upload Firmware button
    EXPECT_EQ(flags(model), std::make_tuple(false, true, false));
    model.setIsUploadButtonDisabled(true); // the start of an upgrade
    model.setActionButtonsDisabled(true);
    EXPECT_EQ(flags(model), std::make_tuple(true, true, true));
    model.resetToIdle();
    EXPECT_EQ(flags(model), std::make_tuple(true, false, false));
}

TEST(SharedDeviceListModel, EveryAssignmentPublishesAlsoAnUnchangedOne)
{
    SharedDeviceListModel model;
    FlagSpies spies(model);
    std::vector<std::string> order;
    QObject::connect(&model, &SharedDeviceListModel::isUploadButtonDisabledChanged,
                     [&](bool) { order.push_back("upload"); });
    QObject::connect(&model, &SharedDeviceListModel::loadingInProgressChanged,
                     [&](bool) { order.push_back("loading"); });
    QObject::connect(&model, &SharedDeviceListModel::actionButtonsDisabledChanged,
                     [&](bool) { order.push_back("actions"); });

    model.resetToIdle(); // already idle
    EXPECT_EQ(order, (std::vector<std::string>{"upload", "loading", "actions"}));
    model.enableUpload();
    model.enableUpload();
    model.setLoadingInProgress(false);
    // resetToIdle() and the two enableUpload() calls each publish all three flags, which makes 3
    // signals per flag. setLoadingInProgress() adds one more for loading, hence 4.
    EXPECT_EQ(spies.upload.count(), 3);
    EXPECT_EQ(spies.loading.count(), 4);
    EXPECT_EQ(spies.actions.count(), 3);
    EXPECT_EQ(spies.loading.last().at(0).toBool(), false);
    EXPECT_EQ(spies.upload.last().at(0).toBool(), false);
}

} // namespace
