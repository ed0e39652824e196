// SPDX-License-Identifier: MIT
// Runs inside tests/platform/with_keyring.sh: a private session bus with an unlocked
// gnome-keyring, never the user's own.
#include "platform/linux/keychain_account_key_store.h"
#include "tests/support/event_loop.h"
#include "ui/account_key_dialog.h"
#include "ui/account_key_prompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

using platform::linux_impl::KeychainAccountKeyStore;

namespace {

const QString KEY = QStringLiteral("ak_7f3&=+% \"\\");

// A start of the app, as far as the key goes: the app's own store, and its prompt.
struct AppStart {
    AppStart()
    {
        prompt.start();
        support::processEventsUntil([&] { return prompt.dialog() || prompt.isSettled(); }, 30000);
    }
    KeychainAccountKeyStore store;
    AccountKeyPrompt prompt { store };
};

TEST(AccountKeyPromptKeyring, TheKeyEnteredOnceIsReadBackAtTheNextStartUntilTheDesktopClearsIt)
{
    if (!std::getenv("ZUMREL_TEST_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of with_keyring.sh";

    {
        AppStart first;
        auto* dialog = first.prompt.dialog();
        ASSERT_NE(dialog, nullptr) << "nothing is stored yet";
        EXPECT_FALSE(dialog->message()->text().contains("session only"));
        QTest::keyClicks(dialog->keyField(), KEY);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        ASSERT_TRUE(support::processEventsUntil([&] { return first.prompt.isSettled(); }, 30000));
        EXPECT_EQ(first.store.currentKey(), KEY.toStdString());
    }
    {
        AppStart second;
        EXPECT_TRUE(second.prompt.isSettled());
        EXPECT_EQ(second.prompt.dialog(), nullptr) << "the stored key is not asked for again";
        EXPECT_EQ(second.store.currentKey(), KEY.toStdString());
    }

    // The README's way to clear the key; the next start asks again.
    QProcess clear;
    clear.start(
        "secret-tool", { "clear", "server", "zumrel-firmware-loader", "user", "account-key" });
    ASSERT_TRUE(clear.waitForFinished(30000)) << clear.errorString().toStdString();
    ASSERT_EQ(clear.exitCode(), 0) << clear.readAllStandardError().toStdString();
    AppStart third;
    EXPECT_NE(third.prompt.dialog(), nullptr);
    EXPECT_EQ(third.store.currentKey(), "");
}

} // namespace
