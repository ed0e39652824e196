// SPDX-License-Identifier: MIT
#include "ui/readable_selection_delegate.h"

#include "ui/contrast.h"

// Lets the base class fill the option first, then replaces HighlightedText in the option's own
// palette, so the application's palette stays as it was.
void ReadableSelectionDelegate::initStyleOption(
    QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    for (const QPalette::ColorGroup group :
        { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        option->palette.setColor(
            group, QPalette::HighlightedText, contrast::selectedTextColor(option->palette, group));
}
