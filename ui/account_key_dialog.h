// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The small dialog that asks for the account key: a message, a masked entry and OK /
// Cancel. The key is never shown: the entry masks it and allows no copy, and the dialog
// puts it in no other text. After a failed store it can turn into a notice with one OK.
//
// OK emits `keyEntered` (the dialog stays open until its owner closes it); Cancel, Escape
// and the window's close button reject it. Show it with open().
class AccountKeyDialog : public QDialog {
    Q_OBJECT

public:
    enum class Kind {
        Stored, // the key goes to the desktop's secret store
        SessionOnly, // there is no secret store: the key lasts for this session only
    };

    explicit AccountKeyDialog(Kind kind, QWidget* parent = nullptr);

    // While the key is being stored: the controls are disabled.
    void setBusy(bool busy);
    // The store did not keep the key: says so, with `reason`, and offers only OK,
    // which accepts the dialog.
    void showStoreFailure(const QString& reason);

    QLabel* message() const { return message_; }
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

Q_SIGNALS:
    // OK was pressed with a key in the entry; the entry has been emptied.
    void keyEntered(const QString& key);

private:
    void takeKey();

    QLabel* message_;
    QLineEdit* keyField_;
    QDialogButtonBox* buttons_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    bool failed_ = false;
};
