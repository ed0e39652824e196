// SPDX-License-Identifier: MIT
#include "ui/content_view.h"

#include "tests/support/event_loop.h"
#include "tests/ui/window_rig.h"
#include "tests/webservice/web_service_environment.h"
#include "ui/device_explorer_view.h"
#include "ui/device_list_view.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// The tests build the main window on a rig's platform and MIDI client and drive it from two sides:
// they set the busy flags of its loading model and read the buttons, or they click the buttons and
// watch the signals, notifications and console lines that follow. The window stays hidden until a
// test shows it, and this matters, because showing it starts the MIDI client and lets the device
// table act on the flags. The view is the fixture's last member since it is built from the ones
// before it, and so it is also destroyed first.
class ContentViewTest : public webservice::WebServiceTest {
protected:
    rig::Window w;
    NotificationManager notificationManager;
    std::unique_ptr<platform::MidiClient> midi =
        w.midi.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(
        w.platform, w.notificationCenter, notificationManager, *midi);

    void showView()
    {
        view->show();
        // Waiting for the exposure lets the work that showing sets off get done before a test
        // clicks. The ASSERT macro needs a helper that returns void.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
};

// The two "disabled" flags are negative: true turns the upload button, or Refresh and Sync
// together, off. The flag loadingInProgress has no button of its own, and the test expects it to
// change none.
struct BusyState {
    const char* name;
    bool isUploadButtonDisabled;
    bool loadingInProgress;
    bool actionButtonsDisabled;
};

// The fixture already derives from gtest's Test class, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class ButtonStates : public ContentViewTest, public ::testing::WithParamInterface<BusyState> {};

// Not shown, so that no device table acts on the flags while they are set by hand.
TEST_P(ButtonStates, FollowTheBusyFlags)
{
    const BusyState& state = GetParam();
    SharedDeviceListModel& flags = view->loadingViewModel();
    flags.setIsUploadButtonDisabled(state.isUploadButtonDisabled);
    flags.setLoadingInProgress(state.loadingInProgress);
    flags.setActionButtonsDisabled(state.actionButtonsDisabled);

    // For Requested (false, true, false) all three buttons stay enabled although loading is in
    // progress; for Upgrading (true, true, true) all three are off; for Idle (true, false, false)
    // only the upload button is.
    EXPECT_EQ(view->uploadButton()->isEnabled(), !state.isUploadButtonDisabled);
    EXPECT_EQ(view->refreshButton()->isEnabled(), !state.actionButtonsDisabled);
    EXPECT_EQ(view->syncButton()->isEnabled(), !state.actionButtonsDisabled);
}

INSTANTIATE_TEST_SUITE_P(FourStates, ButtonStates,
                         ::testing::Values(BusyState{"Idle", true, false, false},
                                           BusyState{"Ready", false, false, false},
                                           BusyState{"Requested", false, true, false},
                                           BusyState{"Upgrading", true, true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// No flag is set before the first three checks, so they pin the state a new view starts in.
TEST_F(ContentViewTest, ANewViewIsIdleAndFollowsEveryChangeBack)
{
    EXPECT_FALSE(view->uploadButton()->isEnabled());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(view->syncButton()->isEnabled());
    view->loadingViewModel().enableUpload();
    EXPECT_TRUE(view->uploadButton()->isEnabled());
    view->loadingViewModel().resetToIdle();
    EXPECT_FALSE(view->uploadButton()->isEnabled());
}

TEST_F(ContentViewTest, ButtonsCarryTheirHelpTextsIconsAndNames)
{
    EXPECT_EQ(view->uploadButton()->text(), "Upload Firmware");
    EXPECT_EQ(view->uploadButton()->toolTip(), "Start device(s) upload process");
    EXPECT_EQ(view->refreshButton()->text(), "");
    EXPECT_EQ(view->refreshButton()->toolTip(), "Refresh device list");
    EXPECT_EQ(view->syncButton()->text(), "");
    EXPECT_EQ(view->syncButton()->toolTip(), "Sync your current equipment information");
    for (QPushButton* button : {view->uploadButton(), view->refreshButton(), view->syncButton()})
        EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
    // A screen reader says the label, or for an icon alone the help text.
    EXPECT_EQ(view->uploadButton()->accessibleName(), "Upload Firmware");
    EXPECT_EQ(view->refreshButton()->accessibleName(), "Refresh device list");
    EXPECT_EQ(view->syncButton()->accessibleName(), "Sync your current equipment information");

    // Every control a keyboard reaches has a name for a screen reader.
    showView();
    int reachable = 0;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        // Children of a hidden window are not visible, which is why the view is shown first. A
        // disabled button still counts, as only visibility and focus policy are looked at.
        if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus)
            continue;
        ++reachable;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
    // Without a minimum the loop would also pass if it had found no control at all.
    EXPECT_GE(reachable, 3);
}

TEST_F(ContentViewTest, TheInstructionShowsTwoLinesWithDoNotEmphasised)
{
    QLabel* label = view->instruction();
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    view->show();
    EXPECT_EQ(label->pos(), QPoint(20, 10));
    // The action row starts at the main view's padding and keeps 10 clear after Sync.
    const QMargins padding = view->layout()->contentsMargins();
    EXPECT_EQ(label->parentWidget()->x(), padding.left());
    // QRect::right() is the last pixel inside the rectangle, x + width - 1, so one more is taken
    // off to count the free pixels. A button at x 340 that is 30 wide has right() 369, and with an
    // inner edge at 380 the pixels 370 to 379 are free: 380 - 369 - 1 = 10.
    EXPECT_EQ(view->width() - padding.right() - view->syncButton()->geometry().right() - 1, 10);

    QTextDocument document;
    // Parsing the label's rich text compares the words a user reads, whatever the markup around
    // them.
    document.setHtml(label->text());
    EXPECT_EQ(document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')),
              "Click on the first item of the list, then click on 'Upload firmware' button.\n"
              "DO NOT power-down or disconnect your equipment until the upgrade procedure "
              "completes!");
    // Exactly the two words are in italics.
    QString emphasised;
    // A fragment is a run of text in one format. The italic runs of all blocks are joined, so a
    // further italic word anywhere would make the result differ from the two expected words.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().fontItalic())
                emphasised += fragment.fragment().text();
    EXPECT_EQ(emphasised, "DO NOT");
}

TEST_F(ContentViewTest, UploadFirmwareAsksForARun)
{
    showView();
    view->loadingViewModel().enableUpload();
    // The spy is made after the upload is enabled, so it records only what the click sets off.
    QSignalSpy published(&view->loadingViewModel(), &SharedDeviceListModel::loadingInProgressChanged);
    QTest::mouseClick(view->uploadButton(), Qt::LeftButton);
    // The device table, with no board selected, answers with idle flags from inside that
    // publication, so the true may reach this spy after the table's false.
    bool askedForARun = false;
    // One true anywhere is enough: the order false, true passes just as true, false does.
    for (const QList<QVariant>& value : published)
        askedForARun = askedForARun || value.first().toBool();
    EXPECT_TRUE(askedForARun);
}

TEST_F(ContentViewTest, RefreshPostsOneScanRequestWithoutASender)
{
    showView();
    std::vector<Notification> seen;
    QObject context;
    // Subscribed after the view is shown, so that requests posted while showing are not counted as
    // the click's.
    w.notificationCenter.subscribe(scanDevicesNotification(), &context,
                                   [&](const Notification& n) { seen.push_back(n); });
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "scan_devices_notification");
    EXPECT_EQ(seen[0].object, nullptr);
    EXPECT_FALSE(notificationManager.notificationReceived());
}

TEST_F(ContentViewTest, SyncOpensAFreshSheetEachTimeAndClosingItClearsTheFlag)
{
    showView();
    QSignalSpy flag(view.get(), &ContentView::showDeviceExplorerChanged);

    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(view->showDeviceExplorer());
    // The sheets are held by QPointer, so that the test can tell a closed sheet from a deleted
    // one.
    QPointer<DeviceExplorerView> first = view->deviceExplorerView();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), view.get());

    QTest::mouseClick(first->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view->showDeviceExplorer());
    // The view lets go of the sheet at once, while the object itself lives until the deferred
    // deletes are run; only after that is the QPointer null.
    EXPECT_EQ(view->deviceExplorerView(), nullptr);
    rig::runDeferredDeletes();
    EXPECT_FALSE(first);

    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    QPointer<DeviceExplorerView> second = view->deviceExplorerView();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(second->isLoading());

    // Escape closes it as well; so does writing the flag.
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_FALSE(view->showDeviceExplorer());
    view->setShowDeviceExplorer(true);
    QPointer<DeviceExplorerView> third = view->deviceExplorerView();
    ASSERT_TRUE(third);
    view->setShowDeviceExplorer(false);
    EXPECT_FALSE(third->isVisible());
    EXPECT_EQ(view->deviceExplorerView(), nullptr);
    rig::runDeferredDeletes();
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);

    // Three sheets were opened and closed, so the flag must have changed exactly six times; a
    // repeated signal for an unchanged value would break the count.
    const std::vector<bool> expected{true, false, true, false, true, false};
    ASSERT_EQ(flag.count(), int(expected.size()));
    for (int i = 0; i < flag.count(); ++i)
        EXPECT_EQ(flag.at(i).first().toBool(), expected[i]) << i;
}

TEST_F(ContentViewTest, ShowingTheWindowStartsTheMidiClientAndTheTablesQuarterSecondTick)
{
    // Building the view alone must not start the client; the change to started comes from showing
    // it.
    EXPECT_FALSE(midi->isStarted());
    showView();
    EXPECT_TRUE(midi->isStarted());
    EXPECT_EQ(view->deviceListView()->engine().tickInterval(), std::chrono::milliseconds(250));
}

TEST_F(ContentViewTest, AMidiStartFailureIsOneConsoleLineAndTheWindowStaysUsable)
{
    // The failure must be set before the view is shown, because that is when the client is
    // started.
    w.midi.failStart("No such file or directory");
    showView();
    EXPECT_FALSE(midi->isStarted());
    const auto out = w.recorder.outText();
    // Other console lines are allowed here; only this exact line, with its newline, must occur
    // once.
    EXPECT_EQ(std::count(out.begin(), out.end(), "No such file or directory\n"), 1);

    EXPECT_TRUE(view->syncButton()->isEnabled());
    QTest::mouseClick(view->syncButton(), Qt::LeftButton);
    EXPECT_TRUE(view->showDeviceExplorer());
}

TEST_F(ContentViewTest, AnOpenedURLIsOneConsoleLine)
{
    view->logOpenedURL("zumrel://open?board=1 2");
    // The whole output is compared, so nothing else may have been printed since the fixture was
    // built, and the URL's space must come through unchanged.
    EXPECT_EQ(w.recorder.outText(), std::vector<std::string>{"URL reçue : zumrel://open?board=1 2\n"});
}

} // namespace
