// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>

// Draws a cell as the style does, except that the text of a selected row takes a colour
// that reads on the selection (contrast::selectedTextColor). A text colour of the model's
// own (the Current Version's green or red) shows in the rows that are not selected.
class ReadableSelectionDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
