// SPDX-License-Identifier: MIT
// Runs in the same program as catalogue_test.cpp, which sets up the local service.
#include "tests/engine/catalogue_rig.h"
#include "tests/webservice/web_service_environment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using webservice::Answer;
using Serials = std::vector<std::string>;

// Drives the manager through a fake USB registry, a fake MIDI client and descriptors served by the
// local web service, and checks the list of managed boards that comes out. A build joins the three
// sources by serial number: the descriptors give the order and the firmware data, the registry
// decides which boards are listed, and MIDI adds a name, a reference and the offline state.
// Descriptors have to be loaded before a build can give records. Refresh, status changes and the
// step to the next device then work on the list the last build left.
class Catalogue : public webservice::WebServiceTest {
protected:
    // The answer is set before the load, because the load fetches it over HTTP. ASSERT_TRUE needs
    // a function that returns void, so the helper has no result to hand back.
    void loadDescriptors(const Serials& serials)
    {
        web().setDescriptorAnswer(Answer::json(rig::answer(serials)));
        ASSERT_TRUE(c.load());
    }
    rig::Catalogue c;
};

TEST_F(Catalogue, BeforeAnyAnswerTheListStaysEmpty)
{
    // With a board plugged in, the empty list below can only come from the missing descriptors,
    // not from an empty USB bus.
    c.registry.plug("1-1", rig::board("A"));
    EXPECT_FALSE(c.manager->buildManagedDevices(c.midi));
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_SERVER_NOT_LOADED);
    EXPECT_TRUE(c.manager->managedDevices().isEmpty());
    EXPECT_EQ(c.registry.queryCount(), 1); // the scan is made all the same
}

TEST_F(Catalogue, FollowsTheDescriptorOrderAndKeepsOnlyMatchedBoards)
{
    c.registry.plug("1-1", rig::board("A", 0x0483, "Teensy A"));
    c.registry.plug("1-2", rig::board("B", 0x0476, "Teensy B"));
    c.registry.plug("1-3", rig::board("D")); // named by no descriptor
    loadDescriptors({"B", "C", "A"});        // C is not connected

    // Attached after the load, so the single signal counted below belongs to the build alone.
    QSignalSpy errorSpy(c.manager.get(), &BootableDeviceManager::errorCodeChanged);
    EXPECT_TRUE(c.manager->buildManagedDevices(c.midi));
    // The answer order B, C, A loses C, which has no board, and gives B, A although A was plugged
    // in first. D is on USB but no descriptor names it, so it gives no record.
    EXPECT_EQ(c.serials(), (Serials{"B", "A"}));
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_NONE);
    EXPECT_EQ(errorSpy.count(), 1);

    const BootableDevice b = c.manager->managedDevices()[0];
    // No MIDI device was set, so the reference stays empty, the name is the USB product name and
    // the board counts as online.
    EXPECT_FALSE(b.midiRef.has_value());
    EXPECT_EQ(b.deviceName, "Teensy B");
    EXPECT_EQ(b.isOffline, false);
    // The firmware location, versions, mcu, sequence number and setup delay are those of
    // rig::descriptor. The USB numbers further down are those the board was plugged in with.
    EXPECT_EQ(b.firmwareServerURL, "https://fw.example.com/");
    EXPECT_EQ(b.firmwareDir, "boards/");
    EXPECT_EQ(b.firmwareFile, "B.hex");
    EXPECT_EQ(b.firmwareName, "fw-B");
    EXPECT_EQ(b.firmwareVersion, "2.0.0");
    EXPECT_EQ(b.currentVersion, "1.0.0");
    EXPECT_EQ(b.mcu, "TEENSY41");
    EXPECT_EQ(b.sequenceNumber, 3);
    EXPECT_EQ(b.setupDelay, 1500u);
    EXPECT_EQ(b.status, 0u);
    EXPECT_EQ(b.USBVendorId, 0x16C0);
    EXPECT_EQ(b.USBProductId, 0x0476);
    EXPECT_EQ(b.USBBCDDevice, 0x0280);
    EXPECT_EQ(b.dlProgress, 0.0f);
    EXPECT_EQ(b.ulProgress, 0.0f);
}

// Two descriptors with the same serial number give two records for one board, told apart only by
// id. Ids do not survive a build either, so an id kept from an earlier list no longer finds its
// board.
TEST_F(Catalogue, EachBuildMakesFreshRecordsAlsoForDuplicateSerials)
{
    c.registry.plug("1-1", rig::board("A"));
    loadDescriptors({"A", "A"});
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    // This is a copy of the list, so the first ids are still there to compare after the second
    // build.
    const auto first = c.manager->managedDevices();
    ASSERT_EQ(first.size(), 2);
    EXPECT_NE(first[0].id, first[1].id);

    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    EXPECT_NE(c.manager->managedDevices()[0].id, first[0].id);
}

// Devices 10 and 13 both carry serial "A", and the later one wins as a whole: reference 13, the
// name "Keys late" and offline 1. Among the offline values tried here, only 1 makes a board
// offline; 0, 2 and a missing value leave it online.
TEST_F(Catalogue, TakesNameReferenceAndOfflineFromTheLastMatchingMidiDevice)
{
    c.registry.plug("1-1", rig::board("A"));
    c.registry.plug("1-2", rig::board("B"));
    c.registry.plug("1-3", rig::board("C"));
    c.registry.plug("1-4", rig::board("D"));
    c.setMidi({
        rig::midiDevice(10, "Keys early", "A", 0),
        {"Unreadable", 11, std::nullopt},             // no property set: passed over
        rig::midiDevice(12, "No serial", std::nullopt),
        rig::midiDevice(13, "Keys late", "A", 1),      // the later match decides
        rig::midiDevice(14, "Pads", "B", std::nullopt), // no "offline": online
        rig::midiDevice(15, "Faders", "C", 2),         // no Boolean: online
    });
    loadDescriptors({"A", "B", "C", "D"});
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    const auto list = c.manager->managedDevices();
    ASSERT_EQ(list.size(), 4);

    // The reference is optional, and an empty one compares unequal to 13, so this also proves that
    // a match was found.
    EXPECT_EQ(list[0].midiRef, 13u);
    EXPECT_EQ(list[0].deviceName, "Keys late");
    EXPECT_EQ(list[0].isOffline, true);
    EXPECT_EQ(list[1].midiRef, 14u);
    EXPECT_EQ(list[1].deviceName, "Pads");
    EXPECT_EQ(list[1].isOffline, false);
    EXPECT_EQ(list[2].midiRef, 15u);
    EXPECT_EQ(list[2].isOffline, false);
    EXPECT_FALSE(list[3].midiRef.has_value()); // no MIDI device: the USB name stays
    EXPECT_EQ(list[3].deviceName, "Teensy MIDI");
    EXPECT_EQ(list[3].isOffline, false);
}

// H is named by no descriptor and gets no record, yet its bootloader product id alone sets the
// error code. A false result therefore does not mean that the list is empty or cut short.
TEST_F(Catalogue, ABoardInItsBootloaderStillGivesTheWholeList)
{
    c.registry.plug("1-1", rig::board("A"));
    c.registry.plug("1-2", rig::board("H", 0x0478, "HalfKay"));
    c.registry.plug("1-3", rig::board("B"));
    loadDescriptors({"A", "B"});
    EXPECT_FALSE(c.manager->buildManagedDevices(c.midi));
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_HALFKAY_MODE);
    EXPECT_EQ(c.serials(), (Serials{"A", "B"}));
}

// Device 20 comes back with serial "B", a new name and offline 1. Refresh finds it by the stored
// reference 20 and not by serial number, so record A goes offline and record B, which has no
// reference, is left untouched.
TEST_F(Catalogue, RefreshChangesOnlyTheOfflineStateOfBoardsWithMidi)
{
    c.registry.plug("1-1", rig::board("A"));
    c.registry.plug("1-2", rig::board("B"));
    c.setMidi({rig::midiDevice(20, "Keys", "A", 0)});
    loadDescriptors({"A", "B"});
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    const auto before = c.manager->managedDevices();

    // The MIDI device goes offline and is renamed; a new board appears on USB.
    c.setMidi({{"Keys renamed", 20, platform::MidiDeviceProperties{"B", 1}}});
    c.registry.plug("1-3", rig::board("C"));
    // Taken just before the refresh, so an equal count afterwards shows that the refresh did not
    // ask the registry. For the same reason board C stays out of the list.
    const int queries = c.registry.queryCount();
    c.manager->refreshOfflineStates(c.midi);

    const auto after = c.manager->managedDevices();
    ASSERT_EQ(after.size(), 2);
    BootableDevice expected = before[0];
    expected.isOffline = true;
    EXPECT_EQ(after[0], expected); // only isOffline moved; midiRef, name and id stay
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(c.registry.queryCount(), queries); // no scan

    c.midi.setProperties(20, std::nullopt); // unreadable now: online
    c.manager->refreshOfflineStates(c.midi);
    EXPECT_EQ(c.manager->managedDevices()[0].isOffline, false);
}

// With no records to refresh, the call falls back to a full build, which the single registry query
// shows. The first build fails for want of descriptors and leaves the list empty, so the second
// refresh builds again and passes on the bootloader error code.
TEST_F(Catalogue, RefreshOfAnEmptyListBuildsIt)
{
    c.registry.plug("1-1", rig::board("A"));
    c.manager->refreshOfflineStates(c.midi);
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_SERVER_NOT_LOADED);
    EXPECT_EQ(c.registry.queryCount(), 1);

    loadDescriptors({"A"});
    c.registry.plug("1-2", rig::board("H", 0x0478));
    c.manager->refreshOfflineStates(c.midi);
    EXPECT_EQ(c.serials(), (Serials{"A"}));
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_HALFKAY_MODE);
}

TEST_F(Catalogue, StatusGoesOnlyToTheRecordWithThatId)
{
    c.registry.plug("1-1", rig::board("A"));
    loadDescriptors({"A"});
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    // The second build replaces this id, which makes it a stale id for a board that is still
    // listed.
    const QUuid oldId = c.manager->managedDevices()[0].id;
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    const QUuid id = c.manager->managedDevices()[0].id;

    QSignalSpy published(c.manager.get(), &BootableDeviceManager::managedDevicesChanged);
    // A stale id is ignored: no signal goes out, and the new record of the same board keeps status
    // 0.
    c.manager->setDeviceStatus(oldId, 5);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(c.manager->managedDevices()[0].status, 0u);

    c.manager->setDeviceStatus(id, 5);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(c.manager->managedDevices()[0].status, 5u);
}

TEST_F(Catalogue, NextDeviceGivesTheFollowingRecordAndAnnouncesIt)
{
    c.registry.plug("1-1", rig::board("A"));
    // The quote inside the serial number shows how the console line is written: the text and the
    // serial number each stand in quotes, and the inner quote gets a backslash, so B"2 is printed
    // as "B\"2".
    c.registry.plug("1-2", rig::board("B\"2"));
    c.registry.plug("1-3", rig::board("C"));
    loadDescriptors({"A", "B\"2", "C"});
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    const auto list = c.manager->managedDevices();

    const BootableDevice next = c.manager->nextDevice(list[0].id);
    EXPECT_EQ(next, list[1]);
    EXPECT_EQ(c.recorder.outText(),
              (Serials{"\">Next Device serial number is : \" \"B\\\"2\"\n"}));
}

TEST_F(Catalogue, NextDeviceOutsideItsPreconditionGivesARecordWithANullId)
{
    c.registry.plug("1-1", rig::board("A"));
    c.registry.plug("1-2", rig::board("B"));
    loadDescriptors({"A", "B"});
    ASSERT_TRUE(c.manager->buildManagedDevices(c.midi));
    const auto list = c.manager->managedDevices();

    // The three ids are the last record's, one that is in no record, and the null id. Each gives
    // an empty record and prints nothing, so a caller has to test the returned id for null before
    // using the record.
    for (const QUuid& after : {list[1].id, QUuid::createUuid(), QUuid()}) {
        const BootableDevice none = c.manager->nextDevice(after);
        EXPECT_TRUE(none.id.isNull()) << after.toString().toStdString();
        EXPECT_TRUE(none.portSerialNumber.empty());
    }
    EXPECT_TRUE(c.recorder.outText().empty());
}

} // namespace
