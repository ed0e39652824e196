// SPDX-License-Identifier: MIT
#include "ui/coloured_text_delegate.h"

#include <QBrush>

// Copies a cell's own foreground brush into the palette's HighlightedText, which paints selected
// text; cells without a brush keep the style's colour.
void ColouredTextDelegate::initStyleOption(
    QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>())
        option->palette.setBrush(QPalette::HighlightedText, foreground.value<QBrush>());
}
