// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

// The window's header: the "zumrel-logo" artwork and the title "Teensy Firmware Updater",
// side by side, with 10 pixels of padding on every edge.
class HeaderView : public QWidget {
    Q_OBJECT

public:
    explicit HeaderView(QWidget* parent = nullptr);

    QWidget* logo() const { return logo_; }
    QLabel* title() const { return title_; }

private:
    QWidget* logo_;
    QLabel* title_;
};
