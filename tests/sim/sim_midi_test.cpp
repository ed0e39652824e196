// SPDX-License-Identifier: MIT
#include "platform/linux/qt_dispatch.h"
#include "tests/sim/sim_midi.h"
#include "tests/sim/simulated_equipment.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <thread>

using platform::MidiDevice;
using platform::MidiDeviceProperties;
using platform::MidiNotificationKind;

namespace {

// Tests the simulated MIDI system with a real event loop, where notifications queued on the
// dispatch are handled while a test runs processEventsUntil(). Handlers record or count what a
// client sees at each delivery, which the tests then compare with the change behind it. The first
// test follows changes from two threads, the second brings in faults and a client destroyed early,
// and the third drives the devices by plugging and unplugging boards. A wait whose condition is
// never true gives unwanted notifications time to show up.
struct Seen {
    MidiNotificationKind kind;
    std::vector<MidiDevice> list; // the client's list when the handler ran
    std::optional<MidiDeviceProperties> board;
};

} // namespace

TEST(SimMidiSystem, ChangesFromAnyThreadReachStartedClientsOnTheMainThreadWithTheListUpToDate)
{
    platform::linux_impl::QtDispatch dispatch;
    sim::SimMidiSystem system(dispatch);
    // Added before there is a client, so its two notifications have nobody to reach and stay out
    // of the counts below.
    const auto board = system.addDevice("Teensy MIDI", "4242420");
    auto client = system.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    auto idle = system.createClient("other", "", ""); // never started: hears nothing
    int idleCalls = 0;
    idle->setChangeHandler([&](MidiNotificationKind, platform::MidiClient&) { ++idleCalls; });
    EXPECT_EQ(system.creations().front(),
              (sim::SimMidiSystem::Creation{"Varnoth_Firmware_loader", "V1.0", "Welo Electronic"}));

    EXPECT_EQ(client->properties(board), std::nullopt) << "nothing is read before start";
    ASSERT_EQ(client->start(), std::nullopt);
    EXPECT_EQ(client->devices(), (std::vector<MidiDevice>{{"Teensy MIDI", board}}));

    std::vector<Seen> seen;
    const auto mainThread = std::this_thread::get_id();
    client->setChangeHandler([&](MidiNotificationKind kind, platform::MidiClient& from) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        // The list is the client's own copy while the properties are read live, so at one delivery
        // the properties can be ahead of the list.
        seen.push_back({kind, from.devices(), from.properties(board)});
    });

    // The board restarts into its bootloader on a worker thread; a keyboard is plugged.
    std::thread worker([&] { system.setOffline(board, true); });
    // Joined first, so the repeated call surely finds the device offline already.
    worker.join();
    system.setOffline(board, true); // no change, no notification
    // One change gives two notifications. Both are awaited before the keyboard is added, so that
    // they are recorded with the list as it was before it.
    ASSERT_TRUE(support::processEventsUntil([&] { return seen.size() == 2; }));
    const auto keyboard = system.addDevice("Keyboard", std::nullopt);
    ASSERT_TRUE(support::processEventsUntil([&] { return seen.size() == 4; }));
    support::processEventsUntil([] { return false; }, 20); // nothing more arrives

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, MidiNotificationKind::PropertyChanged);
    EXPECT_EQ(seen[1].kind, MidiNotificationKind::SetupChanged);
    EXPECT_EQ(seen[1].board, (MidiDeviceProperties{"4242420", 1}));
    EXPECT_EQ(seen[2].kind, MidiNotificationKind::ObjectAdded);
    EXPECT_EQ(seen[2].list.size(), 1u) << "only a setup change brings the list up to date";
    EXPECT_EQ(seen[3].kind, MidiNotificationKind::SetupChanged);
    EXPECT_EQ(seen[3].list,
              (std::vector<MidiDevice>{{"Teensy MIDI", board}, {"Keyboard", keyboard}}));
    // The idle client was registered at each of the later changes, so it is the missing start that
    // kept its handler quiet.
    EXPECT_EQ(idleCalls, 0);
    EXPECT_EQ(system.deviceOf("4242420"), board);
    EXPECT_TRUE(system.isOffline(board));
}

TEST(SimMidiSystem, FaultsAndClientsThatGoBeforeTheirNotifications)
{
    platform::linux_impl::QtDispatch dispatch;
    sim::SimMidiSystem system(dispatch);
    const auto board = system.addDevice("Teensy MIDI", "111");

    system.failStart("The MIDI server could not be reached");
    // Creating a client succeeds even now; only its start fails.
    auto failing = system.createClient("c", "m", "f");
    EXPECT_EQ(failing->start(), std::optional<std::string>("The MIDI server could not be reached"));
    EXPECT_FALSE(failing->isStarted());
    EXPECT_TRUE(failing->devices().empty());
    system.failStart(std::nullopt);
    // The same client can try again, as a failed start leaves it unstarted.
    EXPECT_EQ(failing->start(), std::nullopt);

    system.setProperties(board, MidiDeviceProperties{"111", 7}); // "offline" no Boolean
    // The client passes the odd value on as it is and does not turn it into 0 or 1.
    EXPECT_EQ(failing->properties(board), (MidiDeviceProperties{"111", 7}));
    system.setProperties(board, std::nullopt);
    EXPECT_EQ(failing->properties(board), std::nullopt);

    // A client destroyed while its notifications wait in the queue is simply skipped.
    int calls = 0;
    failing->setChangeHandler([&](MidiNotificationKind, platform::MidiClient&) { ++calls; });
    // The client is still registered when this is posted and is gone before the loop runs, so the
    // queued tasks carry an id that finds nothing.
    system.remove(board);
    failing.reset();
    support::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(system.deviceOf("111"), 0u);
    // setProperties() and failStart() post nothing and so add nothing here.
    EXPECT_EQ(system.notificationsPosted(), 4); // added + setup changed, removed + setup changed
}

TEST(SimMidiSystem, EquipmentBoardsShowAsMidiDevicesOnlineWhileTheyRunTheirFirmware)
{
    platform::linux_impl::QtDispatch dispatch;
    sim::SimMidiSystem midi(dispatch);
    sim::SimulatedEquipment equipment;
    auto& first = equipment.addBoard({.serialNumber = "1000001"});
    equipment.addBoard({.serialNumber = "1000002", .productName = std::nullopt});
    // Attached between the second and third board to cover both ways in: the first two get their
    // devices from the loop over existing boards, the third through the observer.
    sim::attachMidiDevices(equipment, midi);
    auto& third = equipment.addBoard({.serialNumber = "1000003", .productName = "Zumrel Pads"});

    // Created after all three devices, so the start takes the full list and no notification of
    // their arrival is counted below.
    auto client = midi.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    ASSERT_EQ(client->start(), std::nullopt);
    const auto list = client->devices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Teensy MIDI");
    EXPECT_EQ(list[1].name, "");
    EXPECT_EQ(list[2].name, "Zumrel Pads");
    // The serial number ends in the position plus one: i = 0 expects "1000001" and i = 2 expects
    // "1000003". This also checks that devices are listed in board order.
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(client->properties(list[i].ref),
                  (MidiDeviceProperties{"100000" + std::to_string(i + 1), 0}));

    int setupChanges = 0;
    // Adds 1 for SetupChanged and 0 for the PropertyChanged before it, so each change of state
    // counts once.
    client->setChangeHandler([&](MidiNotificationKind kind, platform::MidiClient&) {
        setupChanges += kind == MidiNotificationKind::SetupChanged;
    });
    first.unplug();
    ASSERT_TRUE(support::processEventsUntil([&] { return setupChanges == 1; }));
    EXPECT_EQ(client->properties(list[0].ref)->offline, 1);
    EXPECT_EQ(client->devices(), list) << "an offline device stays listed";
    third.unplug();
    third.plugIn();
    first.plugIn();
    // The one from before plus three: the third board unplugged, the third plugged in, the first
    // plugged in.
    ASSERT_TRUE(support::processEventsUntil([&] { return setupChanges == 4; }));
    EXPECT_EQ(client->properties(list[0].ref)->offline, 0);
    EXPECT_EQ(client->properties(list[2].ref)->offline, 0);
    // Equal including the references: a board that comes back takes up its old device and gets no
    // second one.
    EXPECT_EQ(client->devices(), list);
}
