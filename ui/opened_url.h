// SPDX-License-Identifier: MIT
#pragma once

#include "platform/console.h"

#include <QString>
#include <QStringList>
#include <optional>

// URLs of the app's own scheme, "zumrel:", that the desktop opens with the app: the first
// launch gets one as an argument, a later launch hands its URL to the running instance
// (SingleInstance). An opened URL is only written to the console.

// The longest URL taken, in UTF-8 bytes; also the cap on what a hand-over may carry.
inline constexpr qsizetype MAX_OPENED_URL_BYTES = 4096;

// Whether the text is a zumrel: URL the app takes: a well-formed URL of that scheme, at
// most MAX_OPENED_URL_BYTES long, without control characters or line separators (so the
// console line stays one line whatever the text came from).
bool isZumrelURL(const QString& text);

// The first zumrel: URL among the launch arguments (the program name left out); every
// other argument is ignored.
std::optional<QString> openedURLArgument(const QStringList& arguments);

// Writes "URL reçue : " and the URL's text as one line to standard output.
void logOpenedURL(platform::Console& console, const QString& url);
