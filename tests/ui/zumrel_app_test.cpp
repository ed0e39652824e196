// SPDX-License-Identifier: MIT
#include "ui/zumrel_app.h"

#include "tests/ui/window_rig.h"
#include "tests/webservice/web_service_environment.h"
#include "ui/content_view.h"
#include "ui/device_explorer_view.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the app object's life around its single window: what exists before openWindow, what
// opening starts, and where an opened URL is written. Each test builds its own app over the
// fixture's simulated platform. Visible windows are counted through Qt and not through the app, so
// a second window that the app did not report would still be noticed.
class ZUMRELAppTest : public webservice::WebServiceTest {
protected:
    int openWindows() const
    {
        int count = 0;
        // The list of top-level widgets also holds hidden ones and other types, hence both
        // conditions.
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->isVisible() && qobject_cast<ContentView*>(widget) ? 1 : 0;
        return count;
    }

    rig::Window w;
};

TEST_F(ZUMRELAppTest, MakesTheMidiClientUnstartedAndOpensOneWindowThatStartsIt)
{
    ZUMRELApp app(w.platform, w.notificationCenter);
    // Stops the test here if nothing was created, since the next line reads element 0.
    ASSERT_EQ(w.midi.creations().size(), 1u);
    EXPECT_EQ(w.midi.creations()[0],
              (sim::SimMidiSystem::Creation{"Varnoth_Firmware_loader", "V1.0", "Welo Electronic"}));
    EXPECT_FALSE(app.midiManager().isStarted());
    EXPECT_FALSE(app.notificationManager().notificationReceived());
    EXPECT_EQ(app.window(), nullptr);

    ContentView& window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(app.midiManager().isStarted());
    EXPECT_EQ(app.window(), &window);
    // A second call must return the same window, and the counts below show that it made neither a
    // window nor a client.
    EXPECT_EQ(&app.openWindow(), &window);
    EXPECT_EQ(openWindows(), 1);
    EXPECT_EQ(w.midi.creations().size(), 1u);
}

TEST_F(ZUMRELAppTest, AnOpenedURLReachesTheOpenWindowOnly)
{
    ZUMRELApp app(w.platform, w.notificationCenter);
    ContentView& window = app.openWindow();
    app.logOpenedURL("zumrel://sync");
    // Comparing the whole list also fails on a message written twice.
    EXPECT_EQ(w.recorder.outText(), std::vector<std::string>{"URL reçue : zumrel://sync\n"});
    EXPECT_EQ(app.window(), &window);
    EXPECT_EQ(openWindows(), 1);
}

TEST_F(ZUMRELAppTest, AURLBeforeTheWindowIsWrittenAndOpensNothing)
{
    ZUMRELApp app(w.platform, w.notificationCenter);
    app.logOpenedURL("zumrel://first");
    EXPECT_EQ(app.window(), nullptr);
    EXPECT_EQ(openWindows(), 0);
    EXPECT_EQ(w.recorder.outText(), std::vector<std::string>{"URL reçue : zumrel://first\n"});
}

} // namespace
