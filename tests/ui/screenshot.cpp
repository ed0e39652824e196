// SPDX-License-Identifier: MIT
#include "tests/ui/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace uirig {

QString saveScreenshot(QWidget& widget, const QString& name)
{
    const QDir folder(QStringLiteral(ZUMREL_SCREENSHOT_DIR));
    // mkpath also succeeds when the folder is already there, so an empty path is returned here
    // just when it cannot be made.
    if (!folder.mkpath(QStringLiteral(".")))
        return {};
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    return widget.grab().save(path) ? path : QString();
}

} // namespace uirig
