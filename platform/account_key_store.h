// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace platform {

// The account key: the secret that names the user's account to the web service, kept in
// the desktop's secret store. Implementations never log, print or show it.
//
// `currentKey` is what a request sends, read at each use: the key last loaded or
// stored, held in memory for the session. `load` and `store` talk to the secret store,
// which may take a while (it can ask the user to unlock it): they return at once and
// call `done` later on the main thread, never from inside the call itself.
//
// Call everything on the main thread.
class AccountKeyStore {
public:
    enum class Status {
        Ok,
        NotFound,       // the store holds no key for this app
        NoSecretStore,  // no secret store is reachable in this session
        Failed,         // the store refused or failed; see the error text
    };

    struct Result {
        Status status = Status::Failed;
        std::string errorText; // empty on Ok; never contains the key
    };

    using Done = std::function<void(const Result& result)>;

    virtual ~AccountKeyStore() = default;

    // The key for this session; empty while none has been loaded or stored.
    virtual std::string currentKey() const = 0;

    // Reads the key from the secret store; on Ok it becomes the current key, otherwise
    // the current key is left as it was.
    virtual void load(Done done) = 0;

    // Makes the key the current key at once, for this session, and writes it to the
    // secret store; `done` says whether it was kept there for later sessions.
    virtual void store(std::string key, Done done) = 0;
};

} // namespace platform
