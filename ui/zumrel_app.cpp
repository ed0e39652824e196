// SPDX-License-Identifier: MIT
#include "ui/zumrel_app.h"

#include "ui/content_view.h"
#include "ui/opened_url.h"

ZUMRELApp::ZUMRELApp(platform::Platform& platform, NotificationCenter& notificationCenter,
                     QObject* parent)
    : QObject(parent),
      platform_(platform),
      notificationCenter_(notificationCenter),
      midiManager_(platform.midi.createClient("Varnoth_Firmware_loader", "V1.0",
                                              "Welo Electronic"))
{
}

// The window goes first: it uses the MIDI client and the NotificationManager.
ZUMRELApp::~ZUMRELApp()
{
    window_.reset();
}

std::unique_ptr<ContentView> ZUMRELApp::makeMainWindowContent()
{
    return std::make_unique<ContentView>(platform_, notificationCenter_, notificationManager_,
                                         *midiManager_);
}

ContentView& ZUMRELApp::openWindow()
{
    if (!window_) {
        window_ = makeMainWindowContent();
        // An untitled window would show the executable's name in the task bar.
        window_->setWindowTitle(tr("Teensy Firmware Updater"));
    }
    window_->show();
    return *window_;
}

void ZUMRELApp::logOpenedURL(const QString& url)
{
    // A URL may come before the window opens (it waits for the account key): it is
    // written all the same, and opens nothing.
    if (!window_) {
        ::logOpenedURL(platform_.console, url);
        return;
    }
    window_->logOpenedURL(url);
}
