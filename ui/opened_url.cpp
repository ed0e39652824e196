// SPDX-License-Identifier: MIT
#include "ui/opened_url.h"

#include <QUrl>
#include <string>

namespace {

// Narrows text down to one-line zumrel: URLs and writes an accepted one out. logOpenedURL checks
// nothing itself, so callers filter with isZumrelURL first; here line feed and carriage return
// count as Other_Control.
bool breaksTheLine(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

bool isZumrelURL(const QString& text)
{
    // Counts UTF-8 bytes, not QChars: 2000 euro signs make 6000 bytes and are refused.
    if (text.toUtf8().size() > MAX_OPENED_URL_BYTES)
        return false;
    for (const QChar c : text)
        if (breaksTheLine(c))
            return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("zumrel");
}

std::optional<QString> openedURLArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isZumrelURL(arguments[i]))
            return arguments[i];
    return std::nullopt;
}

void logOpenedURL(platform::Console& console, const QString& url)
{
    console.out("URL reçue : " + url.toStdString() + "\n");
}
