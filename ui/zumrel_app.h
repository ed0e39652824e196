// SPDX-License-Identifier: MIT
#pragma once

#include "engine/notification_center.h"
#include "engine/notification_manager.h"
#include "platform/midi_client.h"
#include "platform/platform.h"

#include <QObject>
#include <QString>

#include <memory>

class ContentView;

// The application object: owns, for the life of the process, the MIDI client object
// (made here, not started: the window starts it) and the NotificationManager, and opens
// the one window. main() makes it after the QApplication, with the machine's services and
// the process's NotificationCenter, and calls openWindow().
//
// Main thread only.
class ZUMRELApp : public QObject {
    Q_OBJECT

public:
    ZUMRELApp(platform::Platform& platform, NotificationCenter& notificationCenter,
              QObject* parent = nullptr);
    ~ZUMRELApp() override;

    platform::MidiClient& midiManager() { return *midiManager_; }
    NotificationManager& notificationManager() { return notificationManager_; }

    // Opens the window and shows it; when it is already open, shows it again.
    ContentView& openWindow();
    // The open window's content, or nullptr before openWindow().
    ContentView* window() const { return window_.get(); }

    // A new ContentView over the application's shared objects, as the window's content.
    std::unique_ptr<ContentView> makeMainWindowContent();

public Q_SLOTS:
    // An opened zumrel: URL (from the command line or handed over by a later launch):
    // goes to the open window, which writes it to the console; before the window opens
    // it is written here. Nothing else happens.
    void logOpenedURL(const QString& url);

private:
    platform::Platform& platform_;
    NotificationCenter& notificationCenter_;
    std::unique_ptr<platform::MidiClient> midiManager_;
    NotificationManager notificationManager_;
    std::unique_ptr<ContentView> window_;
};
