// SPDX-License-Identifier: MIT
#include "ui/account_key_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Lays out a message, a masked entry and an OK/Cancel box, and moves them between three states:
// asking for a key, busy, and reporting a failed store. OK has one handler that reads failed_:
// while it is false, takeKey() empties the entry and emits the key; once showStoreFailure() has
// set it, the same button accepts the dialog. Nothing sets failed_ back, so a dialog that shows
// the notice does not ask again.
AccountKeyDialog::AccountKeyDialog(Kind kind, QWidget* parent)
    : QDialog(parent)
    , message_(new QLabel(this))
    , keyField_(new QLineEdit(this))
    , buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
    , okButton_(buttons_->button(QDialogButtonBox::Ok))
    , cancelButton_(buttons_->button(QDialogButtonBox::Cancel))
{
    setWindowTitle(tr("Account Key"));
    setAccessibleName(tr("Account Key"));

    message_->setWordWrap(true);
    message_->setText(kind == Kind::Stored
            ? tr("Enter the account key of your equipment's account. It is kept "
                 "in the desktop's secret store, so it is asked for only once.")
            : tr("Enter the account key of your equipment's account. This desktop "
                 "has no secret store: the key is kept for this session only and "
                 "asked for again at the next start."));
    message_->setAccessibleName(message_->text());
    message_->setBuddy(keyField_);

    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData
        | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    keyField_->setPlaceholderText(tr("Account key"));
    keyField_->setAccessibleName(tr("Account key"));
    keyField_->setMinimumWidth(320);

    okButton_->setAccessibleName(tr("OK"));
    // The entry starts empty and textChanged comes only with a change, so the first state has to
    // be set by hand.
    okButton_->setEnabled(false);
    cancelButton_->setAccessibleName(tr("Cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(keyField_);
    layout->addWidget(buttons_);

    connect(keyField_, &QLineEdit::textChanged, this,
        [this](const QString& text) { okButton_->setEnabled(!text.isEmpty()); });
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        if (failed_)
            accept();
        else
            takeKey();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void AccountKeyDialog::setBusy(bool busy)
{
    keyField_->setEnabled(!busy);
    // After takeKey() has emptied the entry, setBusy(false) leaves OK disabled; showStoreFailure()
    // enables it itself.
    okButton_->setEnabled(!busy && !keyField_->text().isEmpty());
    cancelButton_->setEnabled(!busy);
}

void AccountKeyDialog::showStoreFailure(const QString& reason)
{
    failed_ = true;
    message_->setText(tr("The desktop's secret store did not keep the key (%1). It is used for "
                         "this session only and asked for again at the next start.")
                          .arg(reason));
    message_->setAccessibleName(message_->text());
    message_->setBuddy(nullptr);
    keyField_->hide();
    cancelButton_->hide();
    okButton_->setEnabled(true);
    okButton_->setFocus();
}

void AccountKeyDialog::takeKey()
{
    const QString key = keyField_->text();
    if (key.isEmpty())
        return;
    // The key is held in a local first, as clear() wipes the entry. Clearing also fires
    // textChanged, so OK is already disabled when the receiver of keyEntered runs.
    keyField_->clear();
    Q_EMIT keyEntered(key);
}
