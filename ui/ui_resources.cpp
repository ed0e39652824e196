// SPDX-License-Identifier: MIT
#include "ui/ui_resources.h"

#include "ui/palette_icon_engine.h"

// A static library's resources are only linked in when something names them. Outside any
// namespace: the macro declares the resource's initialiser at global scope.
static void ensureResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(zumrel);
        return true;
    }();
    (void)loaded;
}

QIcon themedIcon(const QString& name)
{
    ensureResources();
    return QIcon::fromTheme(
        name, QIcon(new PaletteIconEngine(QStringLiteral(":/icons/%1.svg").arg(name))));
}

QString logoResourcePath()
{
    ensureResources();
    return QStringLiteral(":/zumrel-logo.svg");
}
