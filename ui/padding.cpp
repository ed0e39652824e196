// SPDX-License-Identifier: MIT
#include "ui/padding.h"

#include <QVBoxLayout>

// The layout makes box the content's parent, so deleting box deletes the content with it.
QWidget* withPadding(QWidget* content, const QMargins& padding, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(content);
    return box;
}
