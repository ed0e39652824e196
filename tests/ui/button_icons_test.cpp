// SPDX-License-Identifier: MIT
// The icons of the window's buttons, as the project draws them where the desktop theme has
// none: they take the palette's colours, also after a change of palette at run time.
#include "tests/support/event_loop.h"
#include "tests/ui/pixels.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/window_rig.h"
#include "tests/webservice/web_service_environment.h"
#include "ui/content_view.h"
#include "ui/device_explorer_view.h"
#include "ui/ui_resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A dark palette as the desktop's dark themes give it: light text on dark grey.
QPalette darkPalette()
{
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

// The icon's place in the grabbed button, in pixels: centred, at the button's icon size.
QRect iconArea(const QAbstractButton& button, const QImage& image)
{
    const qreal ratio = image.devicePixelRatio();
    const QSize size = button.iconSize() * ratio;
    const QRect rect(QPoint(0, 0), button.size() * ratio);
    return QRect(rect.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

// The contrast of the drawn icon against its button, from the button's pixels.
double iconContrast(QAbstractButton& button)
{
    const QImage image = button.grab().toImage();
    const QRect area = iconArea(button, image);
    const QColor background = uirig::commonestColour(image, area);
    return contrast::ratio(uirig::inkColour(image, area, background), background);
}

// The colour of the icon's opaque pixels, drawn large in that mode.
QColor iconColour(const QIcon& icon, QIcon::Mode mode)
{
    const QImage image = icon.pixmap(QSize(48, 48), 1.0, mode).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255)
                return image.pixelColor(x, y);
    return {};
}

class ButtonIcons : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        styleName = QApplication::style()->name();
        QApplication::setStyle(QStringLiteral("Fusion"));
        lightPalette = QApplication::palette();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->setShowDeviceExplorer(true);
        ASSERT_NE(view->deviceExplorerView(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->deviceExplorerView()));
    }
    void TearDown() override
    {
        view.reset();
        rig::runDeferredDeletes();
        QApplication::setStyle(styleName);
        QApplication::setPalette(lightPalette);
        WebServiceTest::TearDown();
    }

    // The buttons that show an icon alone.
    std::vector<QAbstractButton*> iconOnlyButtons()
    {
        return { view->refreshButton(), view->syncButton(),
            view->deviceExplorerView()->closeButton() };
    }

    rig::Window w;
    NotificationManager notificationManager;
    std::unique_ptr<platform::MidiClient> midi
        = w.midi.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(
        w.platform, w.notificationCenter, notificationManager, *midi);
    QString styleName;
    QPalette lightPalette;
};

TEST_F(ButtonIcons, StandOutFromTheirButtonsOnALightAndADarkPaletteSwitchedAtRunTime)
{
    for (const QPalette& palette : { lightPalette, darkPalette() }) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        for (QAbstractButton* button : iconOnlyButtons()) {
            ASSERT_TRUE(button->isEnabled());
            EXPECT_GE(iconContrast(*button), 3.0) << button->accessibleName().toStdString();
        }
        // Each icon, Upload Firmware's too, in the button text colour, and in its disabled
        // shade when disabled.
        std::vector<QAbstractButton*> buttons = iconOnlyButtons();
        buttons.push_back(view->uploadButton());
        for (QAbstractButton* button : buttons) {
            EXPECT_EQ(iconColour(button->icon(), QIcon::Normal),
                palette.color(QPalette::Active, QPalette::ButtonText))
                << button->accessibleName().toStdString();
            EXPECT_EQ(iconColour(button->icon(), QIcon::Disabled),
                palette.color(QPalette::Disabled, QPalette::ButtonText))
                << button->accessibleName().toStdString();
        }
    }
    EXPECT_FALSE(uirig::saveScreenshot(*view, "main_window_dark").isEmpty());
    EXPECT_FALSE(uirig::saveScreenshot(*view->deviceExplorerView(), "sync_sheet_dark").isEmpty());

    // A run disables Refresh and Sync: their icons take the disabled shade on screen.
    view->loadingViewModel().setActionButtonsDisabled(true);
    QCoreApplication::processEvents();
    const QColor disabled = darkPalette().color(QPalette::Disabled, QPalette::ButtonText);
    const QColor enabled = darkPalette().color(QPalette::Active, QPalette::ButtonText);
    for (QAbstractButton* button : { view->refreshButton(), view->syncButton() }) {
        const QImage image = button->grab().toImage();
        const QRect area = iconArea(*button, image);
        const QColor ink = uirig::inkColour(image, area, uirig::commonestColour(image, area));
        // Nearer the disabled shade than the enabled colour.
        EXPECT_LT(contrast::ratio(ink, disabled), contrast::ratio(ink, enabled))
            << button->accessibleName().toStdString();
    }
    EXPECT_FALSE(uirig::saveScreenshot(*view, "main_window_dark_busy").isEmpty());
}

// Where the desktop's icon theme has the icon, it comes first; where it has none, the
// bundled drawing in the palette's colour stands in.
TEST(ThemedIcon, TheThemesIconComesBeforeTheBundledDrawing)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir theme(root.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(theme.mkpath(QStringLiteral("16x16")));
    QFile index(theme.filePath(QStringLiteral("index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=plain\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n");
    index.close();
    QImage drawing(16, 16, QImage::Format_ARGB32);
    drawing.fill(Qt::red);
    ASSERT_TRUE(drawing.save(theme.filePath(QStringLiteral("16x16/view-refresh.png"))));

    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({ root.path() });
    QIcon::setThemeName(QStringLiteral("plain"));
    // Asked while the theme is set: a theme icon looks itself up anew at each use.
    const QString found = themedIcon(QStringLiteral("view-refresh")).name();
    const QIcon missing = themedIcon(QStringLiteral("mail-send"));
    const QString missingName = missing.name();
    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
    EXPECT_EQ(found, QStringLiteral("view-refresh"));
    EXPECT_EQ(missingName, QString());
    EXPECT_EQ(
        iconColour(missing, QIcon::Normal), QApplication::palette().color(QPalette::ButtonText));
}

} // namespace
