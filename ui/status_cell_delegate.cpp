// SPDX-License-Identifier: MIT
#include "ui/status_cell_delegate.h"

#include "engine/status_manager.h"
#include "ui/contrast.h"
#include "ui/device_table_model.h"
#include "ui/standard_colors.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

// Paints a status cell in layers: the style's background without text, the dot, then the wrapped
// text. paint() takes its rectangles from layout(), while sizeHint() measures the same text with
// the same flags and box width, so the height asked for suits what is drawn. Text and colour come
// from the code under StatusCodeRole, the dot from OfflineRole.
constexpr int TEXT_FLAGS = Qt::AlignCenter | Qt::TextWordWrap;

QString statusTextOf(const QModelIndex& index)
{
    const auto code = index.data(DeviceTableModel::StatusCodeRole).value<quint32>();
    return QString::fromStdString(StatusManager::statusText(code));
}

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

int StatusCellDelegate::spacing(const QStyleOptionViewItem& option)
{
    const int value
        = styleOf(option)->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, option.widget);
    // Styles that leave spacing to each layout answer -1; 6 is the usual default then.
    return value >= 0 ? value : 6;
}

StatusCellDelegate::Layout StatusCellDelegate::layout(const QRect& cell, int spacing)
{
    // With a spacing of 6 the group is 10 + 6 + 160 = 176 wide, so in a cell 200 wide it starts 12
    // in. In a cell narrower than the group, max() pins it to the left edge and it runs past the
    // right one.
    const int width = DOT_SIZE + spacing + TEXT_BOX_WIDTH;
    const int left = cell.left() + std::max(0, (cell.width() - width) / 2);
    Layout result;
    result.dot = QRect(left, cell.top() + (cell.height() - DOT_SIZE) / 2, DOT_SIZE, DOT_SIZE);
    result.textBox = QRect(left + DOT_SIZE + spacing, cell.top(), TEXT_BOX_WIDTH, cell.height());
    return result;
}

QColor StatusCellDelegate::dotColor(bool offline)
{
    return offline ? standard_colors::ORANGE : standard_colors::GREEN;
}

void StatusCellDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell's background, selection and focus as the style draws them, without text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The style would otherwise draw the cell's display text too, underneath the status text.
    background.text.clear();
    styleOf(option)->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const Layout where = layout(option.rect, spacing(option));
    painter->save();
    const QVariant offline = index.data(DeviceTableModel::OfflineRole);
    // toBool() on an invalid variant gives false, which would paint an unknown state green.
    if (offline.isValid()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dotColor(offline.toBool()));
        painter->drawEllipse(QRectF(where.dot));
    }
    // A status colour does not read on the selection (red on a mid-tone blue is near 1:1);
    // there the text alone says the state.
    if (option.state & QStyle::State_Selected) {
        painter->setPen(
            contrast::selectedTextColor(option.palette, contrast::colorGroupOf(option)));
    } else {
        const auto code = index.data(DeviceTableModel::StatusCodeRole).value<quint32>();
        painter->setPen(
            standard_colors::forStatus(StatusManager::statusColor(code), option.palette));
    }
    painter->setFont(option.font);
    painter->drawText(where.textBox, TEXT_FLAGS, statusTextOf(index));
    painter->restore();
}

QSize StatusCellDelegate::sizeHint(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(option.font);
    // The zero height sets no limit: wrapped text extends beyond it, and only the resulting height
    // is used.
    const QRect text
        = metrics.boundingRect(QRect(0, 0, TEXT_BOX_WIDTH, 0), TEXT_FLAGS, statusTextOf(index));
    const int margin
        = styleOf(option)->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, option.widget);
    // Text 30 high with a margin of 1 gives 30 + 2 * 2 = 34; the base class's hint wins when it is
    // taller.
    const int height = std::max(DOT_SIZE, text.height()) + 2 * (margin + 1);
    return { DOT_SIZE + spacing(option) + TEXT_BOX_WIDTH,
        std::max(height, QStyledItemDelegate::sizeHint(option, index).height()) };
}
