// SPDX-License-Identifier: MIT
#include "platform/linux/alsa_midi_client.h"

#include "platform/linux/sound_card_serial.h"

#include <alsa/asoundlib.h>

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>

namespace platform::linux_impl {

namespace {

// alsa-lib prints its own line to stderr when the sequencer cannot be opened; the
// caller reports the failure itself, so the library's line is dropped while opening.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// The error handler is global to alsa-lib, so the silence is kept to one scope. The destructor's
// nullptr brings back the library's default handler, not one that was installed before.
struct ScopedAlsaSilence {
    ScopedAlsaSilence() { snd_lib_error_set_handler(dropAlsaMessage); }
    ~ScopedAlsaSilence() { snd_lib_error_set_handler(nullptr); }
    ScopedAlsaSilence(const ScopedAlsaSilence&) = delete;
    ScopedAlsaSilence& operator=(const ScopedAlsaSilence&) = delete;
};

// Picks the events that can alter the device list. Others, such as a subscription between two
// ports, return false and cause no new read of the list.
bool isAnnounce(int type)
{
    switch (type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

AlsaMidiClient::AlsaMidiClient(std::string clientName, std::string model,
                               std::string manufacturer, SerialOfCard serialOfCard)
    : clientName_(std::move(clientName))
    , model_(std::move(model))
    , manufacturer_(std::move(manufacturer))
    , serialOfCard_(std::move(serialOfCard))
{
}

AlsaMidiClient::~AlsaMidiClient()
{
    close();
}

// Serves both the destructor and a start() that fails halfway. Resetting seq_ makes a second call
// harmless and isStarted() false.
void AlsaMidiClient::close()
{
    // Notifiers first: they watch the sequencer's descriptors.
    notifiers_.clear();
    if (seq_) {
        snd_seq_close(seq_);
        seq_ = nullptr;
    }
}

// Returns nothing on success and the error text on failure. A client already started reports
// success at once; after a failure everything is closed again, so start() can be retried.
std::optional<std::string> AlsaMidiClient::start()
{
    if (seq_)
        return std::nullopt;

    int err = 0;
    {
        // The inner block ends the silence right after the open, so later alsa-lib errors are
        // printed again.
        ScopedAlsaSilence silence;
        // Non-blocking mode is what lets readEvents() loop until the queue is empty; in blocking
        // mode its last read would hang the main thread.
        err = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    }
    if (err < 0) {
        seq_ = nullptr;
        return std::string(snd_strerror(err));
    }

    const auto fail = [this](int code) {
        close();
        return std::optional<std::string>(snd_strerror(code));
    };

    if ((err = snd_seq_set_client_name(seq_, clientName_.c_str())) < 0)
        return fail(err);
    // The write capability lets the System client deliver its events here, and NO_EXPORT keeps
    // other clients from making connections to the port. The result is the port number, or a
    // negative error code.
    const int port = snd_seq_create_simple_port(
        seq_, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        return fail(port);
    if ((err = snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM,
                                    SND_SEQ_PORT_SYSTEM_ANNOUNCE)) < 0)
        return fail(err);

    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    if (count > 0) {
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        const int filled = snd_seq_poll_descriptors(seq_, fds.data(),
                                                    static_cast<unsigned>(count), POLLIN);
        for (int i = 0; i < filled; ++i) {
            // Each descriptor gets its own notifier, which is also the context of its connection:
            // destroying it in close() ends the calls into this object.
            auto notifier = std::make_unique<QSocketNotifier>(fds[static_cast<std::size_t>(i)].fd,
                                                              QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                             [this] { readEvents(); });
            notifiers_.push_back(std::move(notifier));
        }
    }

    // Subscribed before the first read, so no change between the two is missed.
    readDeviceList();
    return std::nullopt;
}

// Takes a full snapshot of the hardware clients and hands it to the table, rather than applying
// single events. If the info block cannot be allocated, the table keeps its previous content.
void AlsaMidiClient::readDeviceList()
{
    snd_seq_client_info_t* info = nullptr;
    if (snd_seq_client_info_malloc(&info) < 0)
        return;
    std::vector<MidiDeviceTable::Present> present;
    // The query returns the client after the given number, so -1 makes it begin with client 0. It
    // turns negative after the last client, which ends the loop.
    snd_seq_client_info_set_client(info, -1);
    while (snd_seq_query_next_client(seq_, info) >= 0) {
        // Software clients and the kernel's own (System, Midi Through) have no card.
        const int card = snd_seq_client_info_get_card(info);
        if (card < 0)
            continue;
        const char* name = snd_seq_client_info_get_name(info);
        // Calling an empty std::function would throw, so a client made without a lookup lists its
        // devices with no serial number.
        present.push_back({snd_seq_client_info_get_client(info), name ? name : "",
                           serialOfCard_ ? serialOfCard_(card) : std::nullopt});
    }
    snd_seq_client_info_free(info);
    table_.update(present);
}

// Drains the queue before acting, so a burst costs one read of the list and one handler call: a
// client start followed by two port starts gives a single SetupChanged.
void AlsaMidiClient::readEvents()
{
    if (!seq_)
        return;
    bool changed = false;
    for (;;) {
        snd_seq_event_t* event = nullptr;
        // The event lies in the sequencer's own input buffer, so it is not freed here and is used
        // only until the next read.
        const int result = snd_seq_event_input(seq_, &event);
        if (result == -ENOSPC) {
            // The input queue overflowed and events were lost: read the list anew.
            changed = true;
            continue;
        }
        if (result < 0)
            break; // -EAGAIN: drained
        if (event && isAnnounce(event->type))
            changed = true;
    }
    if (!changed)
        return;
    // The list is renewed before the handler runs, so a handler that calls devices() sees the
    // state after the change.
    readDeviceList();
    // The handler may replace itself; this reference keeps the running one alive.
    if (auto handler = handler_)
        (*handler)(MidiNotificationKind::SetupChanged, *this);
}

std::optional<MidiDeviceProperties> AlsaMidiClient::properties(MidiObjectRef ref) const
{
    if (!seq_)
        return std::nullopt;
    return table_.properties(ref);
}

// An empty handler is stored as a null pointer, which readEvents() tests before calling. Replacing
// the handler drops only this object's reference, so one that is running finishes first.
void AlsaMidiClient::setChangeHandler(ChangeHandler handler)
{
    handler_ = handler ? std::make_shared<ChangeHandler>(std::move(handler)) : nullptr;
}

// The client is returned unstarted: the sequencer is not opened until the caller runs start(),
// where a failure can be reported as text.
std::unique_ptr<MidiClient> AlsaMidiSystem::createClient(std::string clientName,
                                                        std::string model,
                                                        std::string manufacturer)
{
    return std::make_unique<AlsaMidiClient>(std::move(clientName), std::move(model),
                                            std::move(manufacturer), usbSerialOfSoundCard);
}

} // namespace platform::linux_impl
