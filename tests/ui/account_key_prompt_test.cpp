// SPDX-License-Identifier: MIT
#include "platform/linux/qt_dispatch.h"
#include "tests/fakes/memory_account_key_store.h"
#include "tests/support/event_loop.h"
#include "ui/account_key_dialog.h"
#include "ui/account_key_prompt.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using platform::AccountKeyStore;
using Status = platform::AccountKeyStore::Status;

namespace {

// Each test plays one start of the app against a fake key store: it builds a PromptRig, starts the
// prompt and runs the event loop until a dialog is there or the prompt has settled. A test that
// gets a dialog types into it with QTest, ends it by a button, a key or a close, and then checks
// the session's key, the stored key and the number of settled signals. Store answers arrive
// through the event loop, so what is checked right after a click is the state before the answer.
const QString KEY = QStringLiteral("ak-7f3 &=+%\"\\"); // typed: QTest types ASCII only

// The member order is a rule: the store takes the dispatch, the prompt takes the store, and the
// spy listens before start() is called, so a prompt that settles at once is still counted. Without
// an argument the store begins empty.
struct PromptRig {
    explicit PromptRig(std::optional<std::string> stored = std::nullopt)
        : store(dispatch, std::move(stored))
    {
    }

    // Starts the prompt and waits until it asks or has settled.
    void start()
    {
        prompt.start();
        // The wait's result is dropped: after ten seconds the test goes on, and its own checks on
        // the dialog or isSettled() report the failure.
        support::processEventsUntil([&] { return prompt.dialog() || prompt.isSettled(); });
    }
    void waitSettled()
    {
        support::processEventsUntil([&] { return prompt.isSettled(); });
    }

    platform::linux_impl::QtDispatch dispatch;
    fakes::MemoryAccountKeyStore store;
    AccountKeyPrompt prompt { store };
    QSignalSpy settled { &prompt, &AccountKeyPrompt::settled };
};

// Every text the dialog shows or hands to assistive technology.
QStringList textsOf(const AccountKeyDialog& dialog)
{
    // displayText() is what the field paints, so a masked entry yields its mask characters and not
    // the key.
    QStringList texts { dialog.windowTitle(), dialog.accessibleName(),
        dialog.keyField()->displayText(), dialog.keyField()->placeholderText() };
    for (const auto* widget : dialog.findChildren<QWidget*>()) {
        texts << widget->accessibleName() << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        if (const auto* button = qobject_cast<const QPushButton*>(widget))
            texts << button->text();
    }
    return texts;
}

void expectKeyNotShown(const AccountKeyDialog& dialog)
{
    for (const auto& text : textsOf(dialog))
        EXPECT_FALSE(text.contains(KEY)) << text.toStdString();
}

// A key that was only read must not be written back, hence zero stores. The last loop looks at
// every top-level window, so a dialog that the prompt no longer points to would be noticed as
// well.
TEST(AccountKeyPrompt, AStoredKeyIsLoadedWithoutAsking)
{
    PromptRig rig("stored-key");
    rig.start();
    EXPECT_TRUE(rig.prompt.isSettled());
    EXPECT_EQ(rig.settled.count(), 1);
    EXPECT_EQ(rig.prompt.dialog(), nullptr);
    EXPECT_EQ(rig.store.currentKey(), "stored-key");
    EXPECT_EQ(rig.store.stores(), 0);
    for (const auto* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
}

// The load's outcome decides whether the dialog promises the secret store or says that the
// key lasts for this session only.
class AccountKeyPromptAsks : public testing::TestWithParam<std::pair<Status, bool>> { };

TEST_P(AccountKeyPromptAsks, WithAMaskedEntryAndNamedControls)
{
    const auto [loadStatus, sessionOnly] = GetParam();
    PromptRig rig;
    // The empty store needs no help to answer NotFound; the other outcomes are set before start(),
    // because the load happens there.
    if (loadStatus != Status::NotFound)
        rig.store.failWith(AccountKeyStore::Result { loadStatus, "the store says no" });
    rig.start();

    auto* dialog = rig.prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(rig.prompt.isSettled()) << "the window waits for the key";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->message()->text().contains("session only"), sessionOnly)
        << dialog->message()->text().toStdString();
    EXPECT_EQ(dialog->keyField()->echoMode(), QLineEdit::Password);
    // The list's type is spelled out because the controls are of different classes, from which no
    // common element type could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*> {
             dialog->message(), dialog->keyField(), dialog->okButton(), dialog->cancelButton() })
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    EXPECT_FALSE(dialog->okButton()->isEnabled()) << "no key, nothing to store";

    QTest::keyClicks(dialog->keyField(), KEY);
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    expectKeyNotShown(*dialog);
}

INSTANTIATE_TEST_SUITE_P(LoadOutcomes, AccountKeyPromptAsks,
    testing::Values(std::pair { Status::NotFound, false }, std::pair { Status::Failed, false },
        std::pair { Status::NoSecretStore, true }),
    [](const auto& param) {
        // gtest puts these strings into the test names, so they must be unique and hold only
        // letters, digits and underscores.
        switch (param.param.first) {
        case Status::NotFound:
            return "NothingStored";
        case Status::Failed:
            return "StoreUnreadable";
        default:
            return "NoSecretStore";
        }
    });

TEST(AccountKeyPrompt, TheKeyEnteredIsStoredAndServesTheSession)
{
    PromptRig rig;
    rig.start();
    // A QPointer, because the dialog is deleted during the test; it turns null then, which the
    // wait at the end relies on.
    QPointer<AccountKeyDialog> dialog = rig.prompt.dialog();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->keyField(), KEY);
    QTest::keyClick(dialog->keyField(), Qt::Key_Return);

    // No events have run since Return was pressed, so the field is emptied on submitting and not
    // when the store answers.
    EXPECT_TRUE(dialog->keyField()->text().isEmpty()) << "the entry lets the key go";
    rig.waitSettled();
    EXPECT_EQ(rig.settled.count(), 1);
    EXPECT_EQ(rig.store.stores(), 1);
    EXPECT_EQ(rig.store.storedKey(), KEY.toStdString());
    EXPECT_EQ(rig.store.currentKey(), KEY.toStdString());
    support::processEventsUntil([&] { return dialog.isNull(); });
    EXPECT_TRUE(dialog.isNull()) << "the dialog is gone once the key is kept";
}

// The failure is set before the load, so the dialog has already said that the key is for this
// session. One click must therefore settle the prompt, with a current key but no stored one.
TEST(AccountKeyPrompt, WithoutASecretStoreTheKeyServesTheSessionAndNothingElseIsSaid)
{
    PromptRig rig;
    rig.store.failWith(AccountKeyStore::Result { Status::NoSecretStore, "no secret service" });
    rig.start();
    auto* dialog = rig.prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->keyField(), KEY);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);

    rig.waitSettled();
    EXPECT_EQ(rig.settled.count(), 1);
    EXPECT_EQ(rig.store.currentKey(), KEY.toStdString());
    EXPECT_EQ(rig.store.storedKey(), std::nullopt);
}

// Where the store looked empty but then does not keep the key (a session bus without a
// keyring answers so), the dialog says so before the window shows.
TEST(AccountKeyPrompt, AStoreThatDoesNotKeepTheKeyIsToldBeforeTheWindowShows)
{
    PromptRig rig;
    rig.start();
    auto* dialog = rig.prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    // Set only after the load, so that loading finds an empty store and the failure meets the
    // storing.
    rig.store.failWith(AccountKeyStore::Result { Status::NoSecretStore, "no keyring answers" });
    QTest::keyClicks(dialog->keyField(), KEY);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);

    // The key field being hidden is the sign that the dialog has changed from asking to telling.
    support::processEventsUntil([&] { return dialog->keyField()->isHidden(); });
    EXPECT_FALSE(rig.prompt.isSettled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->message()->text().contains("no keyring answers"));
    EXPECT_TRUE(dialog->message()->text().contains("session only"));
    EXPECT_TRUE(dialog->cancelButton()->isHidden());
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    expectKeyNotShown(*dialog);

    // The second click on OK confirms the message, and only then may the prompt settle.
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    rig.waitSettled();
    EXPECT_EQ(rig.settled.count(), 1);
    EXPECT_EQ(rig.store.currentKey(), KEY.toStdString());
}

// However the dialog is dismissed, the app goes on with the key it had (none), stores
// nothing, and asks again at the next start.
class AccountKeyPromptCancel : public testing::TestWithParam<const char*> { };

TEST_P(AccountKeyPromptCancel, LeavesTheKeyEmptyAndStoresNothing)
{
    const std::string how = GetParam();
    PromptRig rig;
    rig.start();
    auto* dialog = rig.prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    // The key is typed first, so that each way of dismissing has a filled entry to discard.
    QTest::keyClicks(dialog->keyField(), KEY);
    if (how == "CancelButton")
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    else if (how == "Escape")
        QTest::keyClick(dialog->keyField(), Qt::Key_Escape);
    else
        dialog->close();

    rig.waitSettled();
    EXPECT_EQ(rig.settled.count(), 1);
    EXPECT_EQ(rig.store.currentKey(), "");
    EXPECT_EQ(rig.store.stores(), 0);
    EXPECT_EQ(rig.store.storedKey(), std::nullopt);

    // This rig has an empty store of its own, the same state that the checks above found after the
    // dismissal.
    PromptRig nextStart;
    nextStart.start();
    EXPECT_NE(nextStart.prompt.dialog(), nullptr);
}

// The first two strings must match the comparisons in the test; any other value, as WindowClose
// does, takes the branch that closes the dialog.
INSTANTIATE_TEST_SUITE_P(
    Ways, AccountKeyPromptCancel, testing::Values("CancelButton", "Escape", "WindowClose"));

TEST(AccountKeyPrompt, ClosedWhileTheStoreWorksTheKeyStillServesTheSession)
{
    PromptRig rig;
    rig.start();
    auto* dialog = rig.prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->keyField(), KEY);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    dialog->close(); // before the store's answer is delivered

    rig.waitSettled();
    // The prompt may settle before the store has finished, so the storing is waited for
    // separately. One more round of events then lets a late answer arrive, and a second settled
    // signal would show in the count.
    support::processEventsUntil([&] { return rig.store.storedKey().has_value(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.settled.count(), 1);
    EXPECT_EQ(rig.store.currentKey(), KEY.toStdString());
}

} // namespace
