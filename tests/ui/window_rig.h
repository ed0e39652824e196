// SPDX-License-Identifier: MIT
#pragma once

#include "engine/notification_center.h"
#include "platform/linux/qt_dispatch.h"
#include "platform/platform.h"
#include "tests/fakes/memory_account_key_store.h"
#include "tests/fakes/recorders.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/sim/sim_midi.h"
#include "tests/sim/simulated_equipment.h"

#include <QCoreApplication>
#include <QEvent>

#include <string>

namespace rig {

inline const char* const ACCOUNT_KEY = "account-key";

// The window's surroundings: the simulated equipment with its MIDI devices, a recorded
// log and console, virtual time, an account key in memory and the process's
// notification centre, gathered into the platform services a window takes.
struct Window {
    Window()
    {
        sim::attachMidiDevices(equipment, midi);
        keys.store(ACCOUNT_KEY, [](const platform::AccountKeyStore::Result&) {});
    }

    fakes::VirtualClock clock;
    fakes::Recorder recorder;
    platform::linux_impl::QtDispatch dispatch;
    sim::SimulatedEquipment equipment{&clock};
    sim::SimMidiSystem midi{dispatch};
    fakes::MemoryAccountKeyStore keys{dispatch};
    platform::Platform platform{clock,
                                recorder.log,
                                recorder.console,
                                dispatch,
                                equipment.registry(),
                                equipment.network(),
                                equipment.serialPorts(),
                                midi,
                                keys,
                                equipment.hidBus()};
    NotificationCenter notificationCenter;
};

// Runs the deleteLater()s posted so far: a test's own event processing does not.
inline void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace rig
