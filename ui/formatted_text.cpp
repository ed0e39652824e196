// SPDX-License-Identifier: MIT
#include "ui/formatted_text.h"

namespace {

// Turns asterisk pairs into emphasis tags, escaping each piece of text before the tags are added
// so that markup characters in it show literally.
QString plainToHtml(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

} // namespace

QString formattedTextToHtml(const QString& text)
{
    QString html;
    qsizetype done = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('*'), done);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('*'), open + 1);
        if (close < 0)
            break;
        html += plainToHtml(text.mid(done, open - done));
        html += QLatin1String("<em>") + plainToHtml(text.mid(open + 1, close - open - 1))
            + QLatin1String("</em>");
        // For "a *b* c*" this moves to 5; the last asterisk, unpaired, stays in the tail.
        done = close + 1;
    }
    return html + plainToHtml(text.mid(done));
}
