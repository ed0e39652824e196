// SPDX-License-Identifier: MIT
#include "platform/linux/alsa_midi_client.h"
#include "platform/linux/midi_device_table.h"
#include "tests/fakes/fake_midi_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using platform::MidiDevice;
using platform::MidiDeviceProperties;
using platform::MidiNotificationKind;
using platform::linux_impl::MidiDeviceTable;

namespace {

// Checks how MIDI devices are listed and told apart: a device table fed successive snapshots, the
// ALSA client where no sequencer exists, and the fake client with its change handler. The table
// tests keep one table through several updates, because they ask which references survive from one
// snapshot to the next. The two helpers build the expected properties, a serial number with an
// offline flag of 0 or 1. The fake's test depends on its order of calls: the handler is set, the
// system changes, and the list follows once the notification is sent.
MidiDeviceProperties online(std::string serial) { return {std::move(serial), 0}; }
MidiDeviceProperties offline(std::string serial) { return {std::move(serial), 1}; }

} // namespace

TEST(MidiDeviceTable, KeepsGoneDevicesOfflineAndGivesTheirReferenceBackOnReturn)
{
    MidiDeviceTable table;
    // An entry is a client number, a name and an optional serial number. An update carries the
    // whole current list, so a device goes offline by being left out of the next one.
    table.update({{20, "Teensy MIDI", "111"}, {24, "Teensy MIDI", "222"}, {28, "Keyboard", {}}});
    const auto first = table.devices();
    ASSERT_EQ(first.size(), 3u);
    const auto a = first[0].ref, b = first[1].ref, kbd = first[2].ref;
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(table.properties(a), online("111"));
    // A board without a serial number has nullopt here, not an empty string. The extra parentheses
    // keep the macro from splitting the braces at their comma.
    EXPECT_EQ(table.properties(kbd), (MidiDeviceProperties{std::nullopt, 0}));

    // Board 111 unplugged: still listed, in its place, offline.
    table.update({{24, "Teensy MIDI", "222"}, {28, "Keyboard", {}}});
    // Comparing with the first list covers names, references and order together, so the departure
    // may not move or renumber anything.
    EXPECT_EQ(table.devices(), first);
    EXPECT_EQ(table.properties(a), offline("111"));
    EXPECT_EQ(table.properties(b), online("222"));

    // It returns under another client number and takes its reference back; a new
    // board is added at the end.
    table.update({{24, "Teensy MIDI", "222"}, {28, "Keyboard", {}}, {32, "Teensy MIDI", "111"},
                  {36, "Teensy MIDI", "333"}});
    // Serial 111 was client 20 and is now client 32, so it is matched by serial number. Three
    // known devices plus 333 make four entries, not five.
    const auto now = table.devices();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0].ref, a);
    EXPECT_EQ(table.properties(a), online("111"));
    EXPECT_EQ(now[3], (MidiDevice{"Teensy MIDI", now[3].ref}));
    EXPECT_EQ(table.properties(now[3].ref), online("333"));
    // The set drops duplicates, so a size of 4 proves that the four references differ.
    EXPECT_EQ(std::set<platform::MidiObjectRef>({a, b, kbd, now[3].ref}).size(), 4u);

    // A reference the table does not know gives no properties at all, which is different from a
    // device that is offline.
    EXPECT_EQ(table.properties(9999), std::nullopt);
}

TEST(MidiDeviceTable, TellsApartDevicesThatShareANameAndReusesNoClientNumberBlindly)
{
    MidiDeviceTable table;
    // Two serial-less interfaces of the same name, then one of them goes.
    table.update({{20, "USB MIDI", {}}, {24, "USB MIDI", {}}});
    const auto both = table.devices();
    ASSERT_EQ(both.size(), 2u);
    // With equal names and no serial numbers, the client number decides: 24 is still there, so the
    // second entry stays online and the first one goes offline.
    table.update({{24, "USB MIDI", {}}});
    EXPECT_EQ(table.properties(both[0].ref)->offline, 1);
    EXPECT_EQ(table.properties(both[1].ref)->offline, 0);

    // A different board takes client number 24 at once: the old device is offline and
    // the newcomer is a device of its own.
    table.update({{24, "Teensy MIDI", "555"}});
    const auto after = table.devices();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(table.properties(both[1].ref)->offline, 1);
    EXPECT_EQ(table.properties(after[2].ref), online("555"));

    // A renamed client keeps its reference.
    table.update({{24, "Teensy MIDI (renamed)", "555"}});
    // Client number and serial number are unchanged, so the entry at index 2 takes the new name in
    // place.
    EXPECT_EQ(table.devices()[2], (MidiDevice{"Teensy MIDI (renamed)", after[2].ref}));
}

// These machines have no /dev/snd: opening the sequencer fails as on any system without
// ALSA's sequencer, and the failure text is the system's own, in the user's language.
TEST(AlsaMidiClient, StartFailsWithTheSystemsTextWhereNoSequencerExists)
{
    // With a sequencer present, start() could succeed and the expected error would not come.
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    platform::linux_impl::AlsaMidiSystem system;
    auto client = system.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    EXPECT_EQ(client->clientName(), "Varnoth_Firmware_loader");
    EXPECT_EQ(client->model(), "V1.0");
    EXPECT_EQ(client->manufacturer(), "Welo Electronic");

    // alsa-lib's own complaint must not reach stderr: the app prints the failure itself.
    std::fflush(stderr);
    // Output is redirected at descriptor level, because a C library writes to stderr without
    // passing through C++ streams. The duplicate is what brings the real stderr back afterwards.
    const int saved = dup(STDERR_FILENO);
    // The process id keeps test processes running side by side from sharing the capture file.
    const auto capture = std::filesystem::temp_directory_path()
                         / ("midi_stderr_" + std::to_string(getpid()));
    FILE* file = std::fopen(capture.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), STDERR_FILENO);
    const auto first = client->start();
    const auto second = client->start();
    // Flushed before the descriptor is switched back, so text still buffered lands in the capture
    // file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(file);
    std::ifstream in(capture);
    std::stringstream written;
    written << in.rdbuf();
    std::filesystem::remove(capture);

    // strerror() gives the text in the current locale, so the comparison holds in whatever
    // language the test runs.
    EXPECT_EQ(first, std::optional<std::string>(std::strerror(ENOENT)));
    EXPECT_EQ(second, first) << "a failed start leaves the client unstarted, so it tries again";
    EXPECT_EQ(written.str(), "");
    EXPECT_FALSE(client->isStarted());
    EXPECT_TRUE(client->devices().empty());
    EXPECT_EQ(client->properties(1), std::nullopt);
}

TEST(FakeMidiClient, ListFollowsTheSystemAtStartAndSetupChangesAndHandlersAreReplaced)
{
    fakes::FakeMidiSystem system;
    system.setDevices({{"Teensy MIDI", 7, online("111")}});
    auto made = system.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    auto& client = *system.lastClient();
    EXPECT_EQ(system.creations(), (std::vector<fakes::FakeMidiSystem::Creation>{
                                      {"Varnoth_Firmware_loader", "V1.0", "Welo Electronic"}}));
    // The system already has a device, but the client's list stays empty until start() reads it.
    EXPECT_TRUE(client.devices().empty());
    EXPECT_EQ(client.start(), std::nullopt);
    EXPECT_EQ(client.devices(), (std::vector<MidiDevice>{{"Teensy MIDI", 7}}));

    // This token is captured by value in the handler below, so its lifetime shows when the handler
    // itself is destroyed.
    auto firstAlive = std::make_shared<int>(0);
    std::weak_ptr<int> firstWatch = firstAlive;
    std::vector<MidiNotificationKind> seen;
    client.setChangeHandler([firstAlive, &seen, &client](MidiNotificationKind kind,
                                                         platform::MidiClient& from) {
        EXPECT_EQ(&from, &client);
        seen.push_back(kind);
        // Replacing itself while running: the running handler stays valid.
        from.setChangeHandler([&seen](MidiNotificationKind k, platform::MidiClient&) {
            seen.push_back(k);
        });
        // Reads a capture after the replacement. If setting the new handler destroyed the running
        // one, this would touch freed memory.
        EXPECT_EQ(*firstAlive, 0);
    });
    // From here the handler's copy is the sole owner, so firstWatch expires exactly when the
    // handler goes.
    firstAlive.reset();
    EXPECT_FALSE(firstWatch.expired());

    client.setDevices({{"Teensy MIDI", 7, offline("111")}, {"Other", 9, std::nullopt}});
    EXPECT_EQ(client.properties(7), offline("111")) << "properties read the system as it is";
    EXPECT_EQ(client.devices().size(), 1u) << "the list waits for the setup change";
    client.notify(MidiNotificationKind::SetupChanged);
    EXPECT_TRUE(firstWatch.expired()) << "the replaced handler is released";
    EXPECT_EQ(client.devices().size(), 2u);
    EXPECT_EQ(client.properties(9), std::nullopt);
    client.notify(MidiNotificationKind::ObjectAdded);
    // Two notifications give two entries: the first handler recorded one and its replacement the
    // other. A third entry would mean that both had run.
    EXPECT_EQ(seen, (std::vector{MidiNotificationKind::SetupChanged, MidiNotificationKind::ObjectAdded}));
}
