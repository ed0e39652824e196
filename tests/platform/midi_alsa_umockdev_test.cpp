// SPDX-License-Identifier: MIT
// The ALSA client against a mock /dev/snd/seq: umockdev hands the sequencer's ioctls and
// reads to a small model of the kernel's sequencer, and the sound cards' USB parents sit
// in the same mock /sys.
// umockdev first: GLib's headers use names that Qt's keywords would take.
#include "tests/support/umockdev_test.h"

#include "platform/linux/alsa_midi_client.h"
#include "platform/linux/sound_card_serial.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
// The kernel's interface, as the device node sees it (alsa-lib's headers are not used
// here: they clash with it).
#include <sound/asequencer.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

using platform::MidiDeviceProperties;
using platform::MidiNotificationKind;
using platform::linux_impl::AlsaMidiClient;

namespace {

// Runs AlsaMidiClient against a scripted sequencer and checks its device list, serial numbers and
// change notifications. The fixture describes two USB boards in a mock system, then attaches a
// MockSequencer to the sequencer node. Its handlers answer ioctls and reads on the node's thread,
// while the test thread swaps the client list, queues events or flags an overrun and then calls
// readEvents. Both threads share the mock's state under one mutex.
constexpr int OWN_CLIENT = 128;

// The kernel's sequencer as far as the client uses it: clients to enumerate, the name
// and port the client sets up, its subscription, and events waiting to be read (or an
// overrun).
class MockSequencer {
public:
    // A card of -1 means the client belongs to no sound card; 0 or more makes the enumeration
    // report it as a kernel client.
    struct Client {
        int number;
        int card;
        std::string name;
    };

    // The handlers receive this object's address and can run once the node is attached, so the
    // object must stay where it was built. The members they use are declared before node_ and are
    // therefore ready by then.
    MockSequencer(UMockdevTestbed* testbed, std::vector<Client> clients)
        : clients_(std::move(clients)),
          node_(testbed, "/dev/snd/seq", [this](UMockdevIoctlBase* handler) {
              g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&MockSequencer::onIoctl), this);
              g_signal_connect(handler, "handle-read", G_CALLBACK(&MockSequencer::onRead), this);
          })
    {
    }

    bool attached() const { return node_.attached(); }

    // Changes what the next enumeration returns but announces nothing; a test follows it with
    // queueEvent or overrun to make the client look again.
    void setClients(std::vector<Client> clients)
    {
        std::lock_guard lock(mutex_);
        clients_ = std::move(clients);
    }
    // The event waits in the queue until the client reads. Its source is 0:1, the System Announce
    // port, the same address the client subscribes to.
    void queueEvent(unsigned char type)
    {
        std::lock_guard lock(mutex_);
        snd_seq_event event{};
        event.type = type;
        event.source = {SNDRV_SEQ_CLIENT_SYSTEM, SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE};
        events_.push_back(event);
    }
    // Makes one read fail, the next one. Events already queued are kept and come out in later
    // reads.
    void overrun()
    {
        std::lock_guard lock(mutex_);
        overrun_ = true;
    }

    std::string clientName() const
    {
        std::lock_guard lock(mutex_);
        return name_;
    }
    // Sender and receiver of the subscription made, as client:port texts.
    std::pair<std::string, std::string> subscription() const
    {
        std::lock_guard lock(mutex_);
        return subscription_;
    }
    unsigned portCapability() const
    {
        std::lock_guard lock(mutex_);
        return portCapability_;
    }

private:
    static std::string address(const snd_seq_addr& a)
    {
        return std::to_string(a.client) + ":" + std::to_string(a.port);
    }

    // The ioctl's argument, copied in and (after the answer is filled in) back out.
    template <typename T>
    struct Argument {
        // The argument is a pointer into the client's memory, and resolving it at offset 0 fetches
        // the structure it points to. If that fails, data stays null, value stays zeroed and
        // answer does nothing. T is copied bytewise, so it must be a plain C structure.
        explicit Argument(UMockdevIoctlClient* client)
        {
            UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            GError* error = nullptr;
            data = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), &error);
            g_clear_error(&error);
            if (data)
                std::memcpy(&value, data->data, sizeof(T));
        }
        // Has to run before onIoctl completes the request, since the caller resumes with whatever
        // the buffer holds then.
        void answer() const
        {
            if (data)
                std::memcpy(data->data, &value, sizeof(T));
        }
        UMockdevIoctlData* data = nullptr;
        T value{};
    };

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* mock = static_cast<MockSequencer*>(self);
        std::lock_guard lock(mock->mutex_);
        const auto request = umockdev_ioctl_client_get_request(client);
        // Zero for both means success, so a case that just breaks, such as RUNNING_MODE, accepts
        // the request without further effect.
        int result = 0;
        int error = 0;
        switch (request) {
        // alsa-lib checks this number when it opens the sequencer and gives up on an incompatible
        // protocol.
        case SNDRV_SEQ_IOCTL_PVERSION: {
            Argument<int> version(client);
            version.value = SNDRV_PROTOCOL_VERSION(1, 0, 2);
            version.answer();
            break;
        }
        case SNDRV_SEQ_IOCTL_CLIENT_ID: {
            Argument<int> id(client);
            id.value = OWN_CLIENT;
            id.answer();
            break;
        }
        case SNDRV_SEQ_IOCTL_RUNNING_MODE:
            break;
        case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO: {
            Argument<snd_seq_client_info> info(client);
            // Saved before the structure is cleared, so the reply carries the number asked for.
            // Whatever that number is, the reply describes a user client with no card and the name
            // last set.
            const int number = info.value.client;
            info.value = {};
            info.value.client = number;
            info.value.type = USER_CLIENT;
            info.value.card = -1;
            std::snprintf(info.value.name, sizeof info.value.name, "%s", mock->name_.c_str());
            info.answer();
            break;
        }
        case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO:
            mock->name_ = Argument<snd_seq_client_info>(client).value.name;
            break;
        case SNDRV_SEQ_IOCTL_CREATE_PORT: {
            Argument<snd_seq_port_info> port(client);
            mock->portCapability_ = port.value.capability;
            // The port's address is the mock's to assign. The client uses 128:0 as the receiver
            // when it subscribes, which is what the first test expects.
            port.value.addr = {OWN_CLIENT, 0};
            port.answer();
            break;
        }
        case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT: {
            const Argument<snd_seq_port_subscribe> subscribe(client);
            mock->subscription_ = {address(subscribe.value.sender), address(subscribe.value.dest)};
            break;
        }
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT: {
            Argument<snd_seq_client_info> info(client);
            const MockSequencer::Client* next = nullptr;
            // Picks the lowest number above the one asked about, so the list needs no sorting.
            // With kBothBoards, asking from -1 gives 0, then 14, 20, 24 and 128.
            for (const auto& c : mock->clients_)
                if (c.number > info.value.client && (!next || c.number < next->number))
                    next = &c;
            if (!next) {
                // ENOENT is how the kernel says that no client is left, which ends the enumeration
                // loop.
                result = -1;
                error = ENOENT;
                break;
            }
            info.value = {};
            info.value.client = next->number;
            // Client 20 on card 1 becomes a kernel client, while client 14 with card -1 becomes a
            // user client.
            info.value.type = next->card >= 0 ? KERNEL_CLIENT : USER_CLIENT;
            info.value.card = next->card;
            std::snprintf(info.value.name, sizeof info.value.name, "%s", next->name.c_str());
            info.answer();
            break;
        }
        default:
            // A request the model does not know fails visibly instead of seeming to work with an
            // unfilled answer.
            result = -1;
            error = ENOTTY;
            break;
        }
        umockdev_ioctl_client_complete(client, result, error);
        return TRUE;
    }

    static gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* mock = static_cast<MockSequencer*>(self);
        std::lock_guard lock(mock->mutex_);
        // Checked before the queue, so an overrun is reported even when events are waiting. The
        // flag is cleared first, and the read after this one is normal again.
        if (mock->overrun_) {
            mock->overrun_ = false;
            umockdev_ioctl_client_complete(client, -1, ENOSPC);
            return TRUE;
        }
        UMockdevIoctlData* buffer = umockdev_ioctl_client_get_arg(client);
        // Whole events only: with 28-byte events, a 100-byte buffer takes three and its last 16
        // bytes stay unused. What does not fit remains queued for the next read.
        const std::size_t room = buffer->data_len / sizeof(snd_seq_event);
        std::size_t count = 0;
        while (count < room && !mock->events_.empty()) {
            std::memcpy(buffer->data + count * sizeof(snd_seq_event), &mock->events_.front(),
                        sizeof(snd_seq_event));
            mock->events_.pop_front();
            ++count;
        }
        // EAGAIN is the answer of an empty non-blocking read and tells the client that it has
        // drained the queue.
        if (count == 0)
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
        else
            umockdev_ioctl_client_complete(client, static_cast<glong>(count * sizeof(snd_seq_event)), 0);
        return TRUE;
    }

    // Guards the fields below that handlers and tests share; mutable so that the const getters can
    // lock it.
    mutable std::mutex mutex_;
    std::vector<Client> clients_;
    std::deque<snd_seq_event> events_;
    bool overrun_ = false;
    std::string name_;
    std::pair<std::string, std::string> subscription_;
    unsigned portCapability_ = 0;
    support::MockNode node_; // last: its thread stops before the state it uses goes
};

// Two Teensy boards with their sound cards (1 and 2) on USB, and the sequencer node.
constexpr const char* kSystem =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "A: serial=4242420\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/sound/card1\n"
    "E: SUBSYSTEM=sound\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "A: serial=5550001\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card2\n"
    "E: SUBSYSTEM=sound\n"
    "\n"
    "P: /devices/virtual/sound/seq\n"
    "N: snd/seq\n"
    "E: SUBSYSTEM=sound\n"
    "E: DEVNAME=/dev/snd/seq\n";

// Clients 20 and 24 share a name, so just their cards tell them apart: card 1 leads to serial
// 4242420, card 2 to 5550001. The second test picks entries by index, so their order matters.
const std::vector<MockSequencer::Client> kBothBoards = {
    {0, -1, "System"},
    {14, -1, "Midi Through"},
    {20, 1, "Teensy MIDI"},
    {24, 2, "Teensy MIDI"},
    {OWN_CLIENT, -1, "Varnoth_Firmware_loader"},
};

class AlsaSequencer : public support::UmockdevTest {
protected:
    void SetUp() override
    {
        UmockdevTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code would go on with a testbed that may not be usable.
        if (HasFatalFailure())
            return;
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, kSystem, &error))
            << (error ? error->message : "");
        // The mock attaches to /dev/snd/seq, which exists only after kSystem has been added.
        sequencer_ = std::make_unique<MockSequencer>(testbed_, kBothBoards);
        ASSERT_TRUE(sequencer_->attached());
    }
    void TearDown() override
    {
        // The mock is attached to the testbed, so it goes before the base class tears down.
        sequencer_.reset();
        UmockdevTest::TearDown();
    }

    std::unique_ptr<MockSequencer> sequencer_;
};

} // namespace

TEST_F(AlsaSequencer, StartListsTheHardwareClientsWithTheirBoardsSerialNumbers)
{
    AlsaMidiClient client("Varnoth_Firmware_loader", "V1.0", "Welo Electronic",
                          platform::linux_impl::usbSerialOfSoundCard);
    ASSERT_EQ(client.start(), std::nullopt);
    EXPECT_TRUE(client.isStarted());
    EXPECT_EQ(sequencer_->clientName(), "Varnoth_Firmware_loader");
    EXPECT_EQ(sequencer_->subscription(),
              (std::pair<std::string, std::string>{"0:1", std::to_string(OWN_CLIENT) + ":0"}))
        << "subscribed to System Announce";
    // Without write capability on the port, the announce events could not be delivered to it.
    EXPECT_TRUE(sequencer_->portCapability() & SNDRV_SEQ_PORT_CAP_WRITE);

    const auto devices = client.devices();
    ASSERT_EQ(devices.size(), 2u) << "System, Midi Through and software clients are no devices";
    EXPECT_EQ(devices[0].name, "Teensy MIDI");
    // The second value is 0 for a device that is present; the next test sees it become 1 when the
    // board goes away.
    EXPECT_EQ(client.properties(devices[0].ref), (MidiDeviceProperties{"4242420", 0}));
    EXPECT_EQ(client.properties(devices[1].ref), (MidiDeviceProperties{"5550001", 0}));
    EXPECT_EQ(client.start(), std::nullopt) << "a second start does nothing";
}

TEST_F(AlsaSequencer, AnnounceEventsAndOverrunsBecomeOneSetupChangeWithTheListUpToDate)
{
    AlsaMidiClient client("Varnoth_Firmware_loader", "V1.0", "Welo Electronic",
                          platform::linux_impl::usbSerialOfSoundCard);
    ASSERT_EQ(client.start(), std::nullopt);
    const auto devices = client.devices();
    ASSERT_EQ(devices.size(), 2u);

    std::vector<std::optional<MidiDeviceProperties>> seen; // board 1 when the handler ran
    client.setChangeHandler([&](MidiNotificationKind kind, platform::MidiClient& from) {
        EXPECT_EQ(kind, MidiNotificationKind::SetupChanged);
        EXPECT_EQ(&from, &client);
        // Asking from inside the handler proves that the list was refreshed before the
        // notification went out.
        seen.push_back(from.properties(devices[0].ref));
    });

    // Nothing to read, or only a non-announce event: no notification.
    client.readEvents();
    // A subscription event does not change which devices exist, so it is read and dropped.
    sequencer_->queueEvent(SNDRV_SEQ_EVENT_PORT_SUBSCRIBED);
    client.readEvents();
    EXPECT_TRUE(seen.empty());

    // Board 1 restarts into its bootloader: its client and port go in one burst.
    sequencer_->setClients({kBothBoards[0], kBothBoards[1], kBothBoards[3], kBothBoards[4]});
    // Both events are queued before a single readEvents, so they must give one notification, not
    // two.
    sequencer_->queueEvent(SNDRV_SEQ_EVENT_PORT_EXIT);
    sequencer_->queueEvent(SNDRV_SEQ_EVENT_CLIENT_EXIT);
    client.readEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (MidiDeviceProperties{"4242420", 1}));
    EXPECT_EQ(client.devices(), devices) << "a gone device stays listed";

    // It comes back under a new client number while events were lost.
    sequencer_->setClients({kBothBoards[0], kBothBoards[1], kBothBoards[3], {32, 1, "Teensy MIDI"},
                            kBothBoards[4]});
    // No event is queued here: the failed read alone has to make the client list the devices
    // again.
    sequencer_->overrun();
    client.readEvents();
    ASSERT_EQ(seen.size(), 2u);
    // The board moved from client 20 to 32 but kept card 1 and its serial, so the reference taken
    // at the start still finds it and no second entry appears.
    EXPECT_EQ(seen[1], (MidiDeviceProperties{"4242420", 0}));
    EXPECT_EQ(client.devices(), devices);
}
