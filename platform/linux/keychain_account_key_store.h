// SPDX-License-Identifier: MIT
#pragma once

#include "platform/account_key_store.h"

#include <memory>
#include <string>

class QObject;

namespace platform::linux_impl {

// The account key in the desktop's secret store (the Secret Service on the session bus)
// through QtKeychain, under one service and entry name. No plain-text fallback: where no
// secret store answers, the key lives for the session only and `store` says so
// (NoSecretStore).
//
// Jobs finish on the main thread's event loop. A job still running when the store is
// destroyed finishes without calling back.
class KeychainAccountKeyStore final : public AccountKeyStore {
public:
    explicit KeychainAccountKeyStore(std::string service = "zumrel-firmware-loader",
                                     std::string entry = "account-key");
    ~KeychainAccountKeyStore() override;
    KeychainAccountKeyStore(const KeychainAccountKeyStore&) = delete;
    KeychainAccountKeyStore& operator=(const KeychainAccountKeyStore&) = delete;

    std::string currentKey() const override { return current_; }
    void load(Done done) override;
    void store(std::string key, Done done) override;

private:
    std::string service_;
    std::string entry_;
    std::string current_;
    // Receiver of the jobs' signals; its end cuts the connections to this store.
    std::unique_ptr<QObject> context_;
};

} // namespace platform::linux_impl
