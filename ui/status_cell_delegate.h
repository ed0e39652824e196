// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

// Draws the Status cell: the 10 by 10 offline dot (orange when the board's MIDI device is
// offline, green when it is online, none when that is not known), then the status text
// in its colour (in a selected row, in a colour that reads on the selection), centred in
// a box 160 wide, the two side by side with the style's spacing and centred vertically.
// Sizes are device-independent pixels.
class StatusCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int DOT_SIZE = 10;
    static constexpr int TEXT_BOX_WIDTH = 160;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the dot and the text box go in a cell (tests check the layout with these).
    struct Layout {
        QRect dot;
        QRect textBox;
    };
    static Layout layout(const QRect& cell, int spacing);
    static int spacing(const QStyleOptionViewItem& option);

    // The dot's colour: orange when offline, green when online.
    static QColor dotColor(bool offline);
};
