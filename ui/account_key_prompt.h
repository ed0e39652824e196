// SPDX-License-Identifier: MIT
#pragma once

#include "platform/account_key_store.h"
#include "ui/account_key_dialog.h"

#include <QObject>
#include <QPointer>

// Gets the account key for this session at start: it loads the key from the secret
// store and, when none is stored there (or the store cannot be read), asks for it once in
// an AccountKeyDialog and stores it. Where no secret store exists the dialog says that the
// key lasts for this session only. Cancel leaves the key as it was (empty when none was
// loaded): the app runs on and its requests send an empty key, and the next start asks
// again, as nothing was stored.
//
// `settled` comes once, when the key for the session is known: the window should show
// then, so that its first scan sends it. Main thread only; the dialog is shown with
// open(), never with a nested event loop.
class AccountKeyPrompt : public QObject {
    Q_OBJECT

public:
    explicit AccountKeyPrompt(platform::AccountKeyStore& accountKeys, QObject* parent = nullptr);
    ~AccountKeyPrompt() override;

    void start();

    bool isSettled() const { return step_ == Step::Settled; }
    // The dialog while one is shown, else null.
    AccountKeyDialog* dialog() const { return dialog_; }

Q_SIGNALS:
    void settled();

private:
    enum class Step { Idle, Loading, Asking, Storing, Settled };

    void loaded(const platform::AccountKeyStore::Result& result);
    void ask(bool sessionOnly);
    void storeKey(const QString& key);
    void stored(const platform::AccountKeyStore::Result& result);
    void settle();

    platform::AccountKeyStore& accountKeys_;
    Step step_ = Step::Idle;
    bool sessionOnly_ = false;
    QPointer<AccountKeyDialog> dialog_;
};
