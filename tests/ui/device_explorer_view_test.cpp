// SPDX-License-Identifier: MIT
#include "tests/ui/sheet_fixture.h"

#include "devices/device_explorer.h"

#include <QLabel>

namespace {

using rig::SheetTest;
using webservice::Answer;

TEST_F(SheetTest, ShowsTheInstructionAndItsControls)
{
    const QString text = sheet->instruction()->text();
    EXPECT_EQ(text,
              "Connect your device to your computer\n"
              "(Will be easier for the device explorer if your device is the only one connected!)\n"
              "Make sure you device is connected and powered-up\n"
              "\n"
              "Click below when done to synchronize your configuration information.");
    // Counted with their line breaks, the five lines hold 37, 83, 49, 1 and 68 characters, 238 in
    // all. Whoever changes the wording has to change this number too.
    EXPECT_EQ(text.size(), 238);
    EXPECT_EQ(sheet->instruction()->alignment(), Qt::AlignCenter);
    // Paddings: 10 around the text, 20 around "Click Me", 4 around the close button.
    EXPECT_EQ(sheet->instruction()->pos(), QPoint(10, 10));
    // pos() is measured from the parent widget, so this is the padding inside the button's own
    // parent.
    EXPECT_EQ(sheet->clickMeButton()->pos(), QPoint(20, 20));
    EXPECT_EQ(sheet->closeButton()->pos(), QPoint(4, 4));
    EXPECT_EQ(sheet->clickMeButton()->text(), "Click Me");
    EXPECT_FALSE(sheet->closeButton()->icon().isNull());
    EXPECT_EQ(sheet->closeButton()->accessibleName(), "Close");
    EXPECT_EQ(sheet->clickMeButton()->accessibleName(), "Click Me");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_FALSE(sheet->busyIndicator()->isVisible());
}

struct AnswerCase {
    const char* name;
    Answer answer;
};

// Named by its case: the answer's bytes would make the test's name change between runs.
void PrintTo(const AnswerCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class AnyAnswer : public SheetTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnyAnswer, ClosesTheSheet)
{
    // Set before the click, because the request that the click starts is answered from this
    // setting.
    web().setDeviceExplorerAnswer(GetParam().answer);
    w.equipment.addBoard({.serialNumber = "4711"});
    clickMe();
    // Read before this test runs the event loop: the loading state comes with the click and does
    // not wait for the answer.
    EXPECT_TRUE(sheet->isLoading());
    EXPECT_TRUE(sheet->busyIndicator()->isVisible());

    // A 500, a 404, an empty body and malformed JSON all close the sheet as accepted, just as "OK"
    // does. What counts is that an answer came at all.
    ASSERT_TRUE(support::processEventsUntil([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(outLinesStartingWith("\"> httpPost => resp = "), 1);
    EXPECT_EQ(outLinesStartingWith("\"Error => "), 0);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(web().syncs().size(), 1u);
    EXPECT_NE(web().syncs()[0].body.find(R"("serialNumber":"4711")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnyAnswer,
                         ::testing::Values(AnswerCase{"Ok", Answer::json("OK")},
                                           AnswerCase{"ServerError", Answer::errorPage(500)},
                                           AnswerCase{"NotFound", Answer::errorPage(404)},
                                           AnswerCase{"EmptyBody", Answer::json("")},
                                           AnswerCase{"MalformedJson", Answer::malformedJson()}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SheetTest, PostsTheBoardsScannedAtTheClickWithTheAccountKey)
{
    clickMe();
    ASSERT_TRUE(support::processEventsUntil([&] { return !sheet->isVisible(); }));
    ASSERT_EQ(web().syncs().size(), 1u);
    // No board was added in this test, so the device list is an empty array. Comparing the whole
    // body also fixes the order of the keys.
    EXPECT_EQ(web().syncs()[0].body, R"({"token":"account-key","devices":[]})");
}

TEST_F(SheetTest, ASecondClickDuringASyncIsASyncOfItsOwn)
{
    Answer held = Answer::json("OK");
    held.held = true;
    web().setDeviceExplorerAnswer(held);
    clickMe();
    // The first request must have reached the service before the answer is changed, or it could be
    // dropped as well.
    ASSERT_TRUE(support::processEventsUntil([&] { return web().requestsSeen() == 1; }));

    // The second one fails while the first is still waiting for its answer.
    web().setDeviceExplorerAnswer(Answer::dropped());
    clickMe();
    ASSERT_TRUE(support::processEventsUntil([&] { return outLinesStartingWith("\"Error => ") == 1; }));
    EXPECT_EQ(web().requestsSeen(), 2);
    // The second sync's failure ends the loading state although the first is still pending, and
    // leaves the sheet open.
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_FALSE(sheet->busyIndicator()->isVisible());
    EXPECT_TRUE(sheet->isVisible());

    // The first sync is still live after the other's failure: its answer closes the sheet.
    web().release();
    ASSERT_TRUE(support::processEventsUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(SheetTest, TheCloseButtonDuringASyncClosesAtOnceAndTheLateAnswerIsHandled)
{
    Answer held = Answer::json("OK");
    held.held = true;
    web().setDeviceExplorerAnswer(held);
    clickMe();
    ASSERT_TRUE(support::processEventsUntil([&] { return web().requestsSeen() == 1; }));

    clickClose();
    EXPECT_FALSE(sheet->isVisible());
    // The window lets a closed sheet go.
    sheet->deleteLater();
    // deleteLater() just queues the deletion, so it has to be run here for the sheet to be gone
    // before the answer comes.
    rig::runDeferredDeletes();
    ASSERT_FALSE(sheet);

    // From here the wait can look at the console output alone, as there is no sheet left to ask.
    web().release();
    ASSERT_TRUE(support::processEventsUntil(
        [&] { return outLinesStartingWith("\"> httpPost => resp = ") == 1; }));
}

} // namespace
