// SPDX-License-Identifier: MIT
#pragma once

#include "platform/linux/midi_device_table.h"
#include "platform/midi_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _snd_seq snd_seq_t;
class QSocketNotifier;

namespace platform::linux_impl {

// A MIDI client on the ALSA sequencer. Its devices are the sequencer's hardware clients
// (those that belong to a sound card); a device's "SerialNumber" is the USB serial number
// of its card (usbSerialOfSoundCard). Devices seen since start and now gone stay listed
// as offline (MidiDeviceTable).
//
// start() opens the sequencer under the client name and subscribes to the System
// Announce port; its events, read on the main thread through socket notifiers, update
// the list, and each batch of them reaches the handler as one SetupChanged. Model and
// manufacturer are kept for the app; the sequencer has no place for them.
//
// Main thread only: start() needs the Qt event loop's thread for its notifiers.
class AlsaMidiClient final : public MidiClient {
public:
    using SerialOfCard = std::function<std::optional<std::string>(int card)>;

    AlsaMidiClient(std::string clientName, std::string model, std::string manufacturer,
                   SerialOfCard serialOfCard);
    ~AlsaMidiClient() override;
    AlsaMidiClient(const AlsaMidiClient&) = delete;
    AlsaMidiClient& operator=(const AlsaMidiClient&) = delete;

    const std::string& clientName() const override { return clientName_; }
    const std::string& model() const override { return model_; }
    const std::string& manufacturer() const override { return manufacturer_; }
    std::optional<std::string> start() override;
    bool isStarted() const override { return seq_ != nullptr; }
    std::vector<MidiDevice> devices() const override { return table_.devices(); }
    std::optional<MidiDeviceProperties> properties(MidiObjectRef ref) const override;
    void setChangeHandler(ChangeHandler handler) override;

    // Reads what the sequencer has sent and, after announce events, the device list, then
    // calls the handler. The notifiers call it whenever the sequencer is readable.
    void readEvents();

private:
    void readDeviceList();
    void close();

    std::string clientName_;
    std::string model_;
    std::string manufacturer_;
    SerialOfCard serialOfCard_;
    snd_seq_t* seq_ = nullptr;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    MidiDeviceTable table_;
    std::shared_ptr<ChangeHandler> handler_;
};

// Makes AlsaMidiClients whose cards are mapped through udev.
class AlsaMidiSystem final : public MidiSystem {
public:
    std::unique_ptr<MidiClient> createClient(std::string clientName, std::string model,
                                             std::string manufacturer) override;
};

} // namespace platform::linux_impl
