// SPDX-License-Identifier: MIT
// Runs inside with_keyring.sh: a private session bus with an unlocked gnome-keyring.
#include "platform/linux/keychain_account_key_store.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using platform::AccountKeyStore;
using platform::linux_impl::KeychainAccountKeyStore;

namespace {

// A key stored in a keyring by one KeychainAccountKeyStore is found by another built with the same
// two names. The single test goes through three stores in turn: one finds nothing, one writes, one
// reads back. Results come through callbacks that fill an optional, and waitFor runs the event
// loop until it is filled or 30 seconds pass, so an empty return means no answer came.
std::optional<AccountKeyStore::Result> waitFor(const std::optional<AccountKeyStore::Result>& slot)
{
    support::processEventsUntil([&] { return slot.has_value(); }, 30000);
    return slot;
}

} // namespace

TEST(KeychainAccountKeyStore, KeyWrittenIsReadBackFromTheSecretStoreByAnotherStore)
{
    if (!std::getenv("ZUMREL_TEST_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of with_keyring.sh";

    const std::string key = "ak_7f3&=+% é\"\\";
    std::optional<AccountKeyStore::Result> read;
    {
        // This load must come before the write: NotFound here shows that the key read at the end
        // was not left by an earlier run.
        KeychainAccountKeyStore fresh("zumrel-test", "account-key");
        fresh.load([&](const AccountKeyStore::Result& r) { read = r; });
        ASSERT_TRUE(waitFor(read));
        EXPECT_EQ(read->status, AccountKeyStore::Status::NotFound) << read->errorText;
        EXPECT_EQ(fresh.currentKey(), "");
    }

    std::optional<AccountKeyStore::Result> written;
    {
        KeychainAccountKeyStore writer("zumrel-test", "account-key");
        writer.store(key, [&](const AccountKeyStore::Result& r) { written = r; });
        EXPECT_EQ(writer.currentKey(), key) << "the key serves the session at once";
        EXPECT_FALSE(written) << "the store answers later, from the event loop";
        ASSERT_TRUE(waitFor(written));
        EXPECT_EQ(written->status, AccountKeyStore::Status::Ok) << written->errorText;
    }

    // Emptied because the first load filled it; otherwise waitFor would return at once with the
    // old NotFound.
    read.reset();
    KeychainAccountKeyStore reader("zumrel-test", "account-key");
    reader.load([&](const AccountKeyStore::Result& r) { read = r; });
    ASSERT_TRUE(waitFor(read));
    EXPECT_EQ(read->status, AccountKeyStore::Status::Ok) << read->errorText;
    EXPECT_EQ(reader.currentKey(), key);
}
