// SPDX-License-Identifier: MIT
#include "platform/linux/keychain_account_key_store.h"

#include <QObject>
#include <QString>
#include <qt6keychain/keychain.h>

namespace platform::linux_impl {

namespace {

// Keeps one account key in memory and mirrors it to the secret store through asynchronous
// QtKeychain jobs. Loading and storing each create a job, connect its finished signal with
// context_ as receiver, and start it; when it ends, its error is turned into the status that the
// caller's Done receives. The shared state is current_: a store sets it before its job runs, a
// load only after a successful read, so the current key can be given without waiting for a job.
AccountKeyStore::Result resultOf(const QKeychain::Job& job)
{
    using Status = AccountKeyStore::Status;
    Status status = Status::Failed;
    switch (job.error()) {
    case QKeychain::NoError:
        return {Status::Ok, {}};
    case QKeychain::EntryNotFound:
        status = Status::NotFound;
        break;
    // Without a session bus or a Secret Service QtKeychain reports OtherError.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        status = Status::NoSecretStore;
        break;
    default:
        status = Status::Failed;
        break;
    }
    return {status, job.errorString().toStdString()};
}

} // namespace

KeychainAccountKeyStore::KeychainAccountKeyStore(std::string service, std::string entry)
    : service_(std::move(service))
    , entry_(std::move(entry))
    , context_(std::make_unique<QObject>())
{
}

// Defined here, where QObject is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete context_.
KeychainAccountKeyStore::~KeychainAccountKeyStore() = default;

void KeychainAccountKeyStore::load(Done done)
{
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    // The job deletes itself after it has finished, so nothing here owns or deletes the pointer.
    job->setAutoDelete(true);
    job->setKey(QString::fromStdString(entry_));
    QObject::connect(job, &QKeychain::Job::finished, context_.get(),
                     [this, done = std::move(done)](QKeychain::Job* finished) {
                         const auto result = resultOf(*finished);
                         if (result.status == Status::Ok)
                             current_ = static_cast<QKeychain::ReadPasswordJob*>(finished)
                                            ->textData()
                                            .toStdString();
                         if (done)
                             done(result);
                     });
    job->start();
}

void KeychainAccountKeyStore::store(std::string key, Done done)
{
    // Set before the job starts and not taken back when the write fails; this is what keeps the
    // key usable for the session without a secret store.
    current_ = key;
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
    job->setAutoDelete(true);
    job->setKey(QString::fromStdString(entry_));
    job->setTextData(QString::fromStdString(key));
    QObject::connect(job, &QKeychain::Job::finished, context_.get(),
                     [done = std::move(done)](QKeychain::Job* finished) {
                         if (done)
                             done(resultOf(*finished));
                     });
    job->start();
}

} // namespace platform::linux_impl
