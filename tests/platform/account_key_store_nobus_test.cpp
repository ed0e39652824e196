// SPDX-License-Identifier: MIT
#include "platform/linux/keychain_account_key_store.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <optional>

using platform::AccountKeyStore;
using platform::linux_impl::KeychainAccountKeyStore;

// Without a session bus there is no secret store: the key still serves the session, and
// nothing is kept anywhere else (there is no plain-text fallback).
TEST(KeychainAccountKeyStore, WithoutASessionBusTheKeyLivesForTheSessionOnly)
{
    // The bus is looked up at the first job, so this must come before any.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zumrel-no-bus", 1);
    const auto home = std::filesystem::path(::testing::TempDir())
                      / ("zumrel-nobus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    KeychainAccountKeyStore store("zumrel-test", "account-key");
    std::optional<AccountKeyStore::Result> written;
    store.store("session-only-key", [&](const AccountKeyStore::Result& r) { written = r; });
    ASSERT_TRUE(support::processEventsUntil([&] { return written.has_value(); }, 30000));
    EXPECT_EQ(written->status, AccountKeyStore::Status::NoSecretStore) << written->errorText;
    EXPECT_EQ(written->errorText.find("session-only-key"), std::string::npos);
    EXPECT_EQ(store.currentKey(), "session-only-key");

    std::optional<AccountKeyStore::Result> read;
    KeychainAccountKeyStore other("zumrel-test", "account-key");
    other.load([&](const AccountKeyStore::Result& r) { read = r; });
    ASSERT_TRUE(support::processEventsUntil([&] { return read.has_value(); }, 30000));
    EXPECT_EQ(read->status, AccountKeyStore::Status::NoSecretStore) << read->errorText;
    EXPECT_EQ(other.currentKey(), "");

    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        ADD_FAILURE() << "written to disk: " << entry.path();
    std::filesystem::remove_all(home);
}
