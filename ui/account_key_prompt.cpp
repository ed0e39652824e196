// SPDX-License-Identifier: MIT
#include "ui/account_key_prompt.h"

using platform::AccountKeyStore;

AccountKeyPrompt::AccountKeyPrompt(AccountKeyStore& accountKeys, QObject* parent)
    : QObject(parent)
    , accountKeys_(accountKeys)
{
}

AccountKeyPrompt::~AccountKeyPrompt()
{
    // The dialog is created without a parent, so an open one has to be deleted here. After
    // WA_DeleteOnClose has deleted it the QPointer is null, and the delete does nothing.
    delete dialog_;
}

void AccountKeyPrompt::start()
{
    // The step never returns to Idle, so one prompt runs at most once.
    if (step_ != Step::Idle)
        return;
    // Set before load(): a callback that ran inside the call would have its own step overwritten
    // otherwise.
    step_ = Step::Loading;
    accountKeys_.load([self = QPointer(this)](const AccountKeyStore::Result& result) {
        if (self)
            self->loaded(result);
    });
}

void AccountKeyPrompt::loaded(const AccountKeyStore::Result& result)
{
    switch (result.status) {
    case AccountKeyStore::Status::Ok:
        settle();
        return;
    case AccountKeyStore::Status::NoSecretStore:
        ask(true);
        return;
    case AccountKeyStore::Status::NotFound:
    case AccountKeyStore::Status::Failed:
        // A failed read is handled like a missing key: the user is asked, and the new key is
        // offered to the store.
        ask(false);
        return;
    }
}

void AccountKeyPrompt::ask(bool sessionOnly)
{
    step_ = Step::Asking;
    sessionOnly_ = sessionOnly;
    dialog_ = new AccountKeyDialog(
        sessionOnly ? AccountKeyDialog::Kind::SessionOnly : AccountKeyDialog::Kind::Stored);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &AccountKeyDialog::keyEntered, this, &AccountKeyPrompt::storeKey);
    // Cancel, and the OK that closes the dialog after the store, both end here.
    connect(dialog_, &QDialog::finished, this, &AccountKeyPrompt::settle);
    dialog_->open();
}

void AccountKeyPrompt::storeKey(const QString& key)
{
    step_ = Step::Storing;
    dialog_->setBusy(true);
    accountKeys_.store(
        key.toStdString(), [self = QPointer(this)](const AccountKeyStore::Result& result) {
            if (self)
                self->stored(result);
        });
}

void AccountKeyPrompt::stored(const AccountKeyStore::Result& result)
{
    // The dialog was closed while the store worked: the key already serves the session.
    if (step_ != Step::Storing || !dialog_)
        return;
    const bool kept = result.status == AccountKeyStore::Status::Ok;
    if (kept || (sessionOnly_ && result.status == AccountKeyStore::Status::NoSecretStore)) {
        // Emits finished, which leads to settle().
        dialog_->accept();
        return;
    }
    step_ = Step::Asking;
    // This must come before showStoreFailure(): with the entry empty, setBusy(false) disables OK,
    // and the notice then enables it as the way out.
    dialog_->setBusy(false);
    dialog_->showStoreFailure(QString::fromStdString(result.errorText));
}

void AccountKeyPrompt::settle()
{
    if (step_ == Step::Settled)
        return;
    // Set before the signal, so that isSettled() is already true in its slots.
    step_ = Step::Settled;
    Q_EMIT settled();
}
