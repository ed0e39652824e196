// SPDX-License-Identifier: MIT
#include "tests/fakes/memory_account_key_store.h"

namespace fakes {

// Separates the stored key from the current one that currentKey() returns: a successful load()
// copies the first into the second, and store() sets both.
MemoryAccountKeyStore::MemoryAccountKeyStore(platform::Dispatch& dispatch,
                                             std::optional<std::string> storedKey)
    : dispatch_(dispatch)
    , stored_(std::move(storedKey))
{
}

void MemoryAccountKeyStore::load(Done done)
{
    ++loads_;
    if (failure_)
        return finish(std::move(done), *failure_);
    if (!stored_)
        return finish(std::move(done), {Status::NotFound, "The entry is not in the store"});
    current_ = *stored_;
    finish(std::move(done), {Status::Ok, {}});
}

void MemoryAccountKeyStore::store(std::string key, Done done)
{
    ++stores_;
    // Set before the failure check, so a failed store still changes the current key. A failed load
    // leaves it alone.
    current_ = key;
    if (failure_)
        return finish(std::move(done), *failure_);
    stored_ = std::move(key);
    finish(std::move(done), {Status::Ok, {}});
}

void MemoryAccountKeyStore::finish(Done done, Result result)
{
    if (!done)
        return;
    // Captures no this, so the completion may run after the store is destroyed.
    dispatch_.postToMain([done = std::move(done), result = std::move(result)] { done(result); });
}

} // namespace fakes
