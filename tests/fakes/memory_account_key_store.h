// SPDX-License-Identifier: MIT
#pragma once

#include "platform/account_key_store.h"
#include "platform/dispatch.h"

#include <optional>
#include <string>

namespace fakes {

// An account key store in memory. `storedKey` plays the secret store's content; a
// failure can be scripted for every later load and store. Completions are posted to the
// main thread through the given dispatch, as the real store delivers them.
class MemoryAccountKeyStore final : public platform::AccountKeyStore {
public:
    explicit MemoryAccountKeyStore(platform::Dispatch& dispatch,
                                   std::optional<std::string> storedKey = std::nullopt);

    std::string currentKey() const override { return current_; }
    void load(Done done) override;
    void store(std::string key, Done done) override;

    // What the secret store holds (absent: nothing).
    const std::optional<std::string>& storedKey() const { return stored_; }
    void setStoredKey(std::optional<std::string> key) { stored_ = std::move(key); }

    // Every later load and store ends with this result (absent: they work again). A
    // failed store leaves the stored key as it was.
    void failWith(std::optional<Result> failure) { failure_ = std::move(failure); }

    int loads() const { return loads_; }
    int stores() const { return stores_; }

private:
    void finish(Done done, Result result);

    platform::Dispatch& dispatch_;
    std::optional<std::string> stored_;
    std::string current_;
    std::optional<Result> failure_;
    int loads_ = 0;
    int stores_ = 0;
};

} // namespace fakes
