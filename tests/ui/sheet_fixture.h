// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/event_loop.h"
#include "tests/ui/window_rig.h"
#include "tests/webservice/web_service_environment.h"
#include "ui/device_explorer_view.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace rig {

// An equipment-sync sheet open over a window of its own.
class SheetTest : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        host.resize(640, 400);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        sheet = new DeviceExplorerView(w.platform, &host);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }

    // Both clicks dereference the sheet unchecked, so it must still exist.
    void clickMe() { QTest::mouseClick(sheet->clickMeButton(), Qt::LeftButton); }
    void clickClose() { QTest::mouseClick(sheet->closeButton(), Qt::LeftButton); }

    // The console lines written so far that begin with this text.
    int outLinesStartingWith(const std::string& start) const
    {
        const auto out = w.recorder.outText();
        // rfind from position 0 can match only at the line's start: "ab" counts "abc" but not
        // "cab", and an empty start counts every line.
        return int(std::count_if(out.begin(), out.end(),
                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }

    // Declared before host, so destroyed after it: the platform given to the sheet outlives the
    // host window.
    Window w;
    QWidget host;
    // Turns null by itself once the sheet is destroyed, so a test can check for that without a
    // dangling pointer.
    QPointer<DeviceExplorerView> sheet;
};

} // namespace rig
