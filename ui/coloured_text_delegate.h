// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>

// Draws a cell as the style does, except that a text colour of the model's own (the
// Current Version's green or red) stays in a selected row too: the colour is what the
// cell says, and the style would swap it for the selection's text colour.
class ColouredTextDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
