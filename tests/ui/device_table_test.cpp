// SPDX-License-Identifier: MIT
#include "engine/status_manager.h"
#include "tests/ui/table_rig.h"
#include "ui/contrast.h"
#include "ui/device_table_model.h"
#include "ui/standard_colors.h"
#include "ui/status_cell_delegate.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

using uirig::Row;
using webservice::Answer;

// Reads one cell's value as text. QVariant::toString() turns an invalid variant into an empty
// string, so an expectation of "" cannot tell an empty text from no data at all.
QString cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

// The catalogue built for real: boards on the simulated equipment, their MIDI devices,
// descriptors from the local service.
class TableOverCatalogue : public webservice::WebServiceTest {
protected:
    // Goes from descriptors and simulated boards to a filled list: the descriptors are loaded,
    // MIDI is started, then the manager builds its list. Tests add their boards to the desk first.
    // A failing ASSERT here returns from build() only and the test goes on, which is why callers
    // assert the row count before they read rows.
    void build(const std::vector<Row>& rows)
    {
        web().setDescriptorAnswer(Answer::json(uirig::answer(rows)));
        ASSERT_TRUE(QCoro::waitFor(manager.loadDeviceDescriptors("key")));
        ASSERT_EQ(desk.midi->start(), std::nullopt);
        manager.buildManagedDevices(*desk.midi);
    }

    // Declaration order matters: the manager is constructed from parts of the desk and the model
    // from the manager. Members are destroyed in reverse, so neither outlives what it was built
    // on.
    uirig::Desk desk;
    BootableDeviceManager manager { desk.equipment.registry(), desk.equipment.network(),
        desk.recorder.console, desk.keys };
    DeviceTableModel model { manager };
};

// build() is not called, so the manager has no device while the header must still be complete.
TEST_F(TableOverCatalogue, AnEmptyListShowsTheSixTitlesAndNoRow)
{
    EXPECT_EQ(model.rowCount(), 0);
    const QStringList titles = { "Device", "Serial Number", "Firmware Name", "Current Version",
        "Target Version", "Status" };
    // The loop below goes through the expected titles only, so this count is what would catch a
    // seventh column.
    ASSERT_EQ(model.columnCount(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(), titles[i]);
}

// Each row of the answer goes with the board of the same serial number, and the expectations rely
// on the list keeping the order of the rows.
TEST_F(TableOverCatalogue, CellsShowTheBoardsTexts)
{
    desk.addBoard("123", "Synth A");
    // A name that itself holds place markers: if the cell were put together by chained
    // QString::arg() calls, a later call could replace the %1 or %2 inside the name.
    desk.addBoard("4711", "Name with %2 and %1");
    desk.addBoard("88", "Pads");
    build({ { .serial = "123",
                .sequenceNumber = 3,
                .firmwareName = "Main Board",
                .currentVersion = "2.1",
                .firmwareVersion = "2.1" },
        { .serial = "4711",
            .sequenceNumber = -12,
            .firmwareName = "<b>bold</b>",
            .currentVersion = "2.1 ",
            .firmwareVersion = "2.1" },
        { .serial = "88",
            .sequenceNumber = 1234567,
            .currentVersion = "2.0",
            .firmwareVersion = "2.1" } });
    ASSERT_EQ(model.rowCount(), 3);

    EXPECT_EQ(cell(model, 0, DeviceTableModel::DeviceColumn), "3 - Synth A");
    EXPECT_EQ(cell(model, 1, DeviceTableModel::DeviceColumn), "-12 - Name with %2 and %1");
    EXPECT_EQ(cell(model, 2, DeviceTableModel::DeviceColumn), "1234567 - Pads");
    EXPECT_EQ(cell(model, 0, DeviceTableModel::SerialNumberColumn), "#123");
    EXPECT_EQ(cell(model, 0, DeviceTableModel::FirmwareNameColumn), "Main Board");
    EXPECT_EQ(cell(model, 1, DeviceTableModel::FirmwareNameColumn), "<b>bold</b>");
    // The trailing space must survive, because the comparison with the target version counts it as
    // a difference.
    EXPECT_EQ(cell(model, 1, DeviceTableModel::CurrentVersionColumn), "2.1 ");
    EXPECT_EQ(cell(model, 1, DeviceTableModel::TargetVersionColumn), "2.1");
    // The display text stays empty; the status reaches the cell through StatusCodeRole and
    // OfflineRole.
    EXPECT_EQ(cell(model, 0, DeviceTableModel::StatusColumn), "");

    // Only the serial number has a font of its own: the system's fixed font at the default
    // size, whose glyphs all take the same advance. (Not QFontInfo::fixedPitch(), which is
    // false for some monospaced fonts, Noto Sans Mono among them.)
    const auto font = model.data(model.index(0, DeviceTableModel::SerialNumberColumn), Qt::FontRole)
                          .value<QFont>();
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // A QFont holds its size either in points or in pixels and returns -1 for the other unit, so
    // comparing both values covers either kind of application font.
    EXPECT_EQ(font.pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(font.pixelSize(), QApplication::font().pixelSize());
    const QFontMetricsF metrics(font);
    // Narrow glyphs (i, l, the space) and wide ones (m, W) are compared with the digit 0; in a
    // proportional font their advances would differ.
    for (const QChar glyph : QStringLiteral("#0123456789 ilmW"))
        EXPECT_EQ(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance(QLatin1Char('0')))
            << QString(glyph).toStdString();
    for (int column = 0; column < DeviceTableModel::ColumnCount; ++column) {
        if (column != DeviceTableModel::SerialNumberColumn) {
            // An invalid variant leaves the choice of font to the view.
            EXPECT_FALSE(model.data(model.index(0, column), Qt::FontRole).isValid()) << column;
        }
    }
}

TEST_F(TableOverCatalogue, CurrentVersionIsGreenOnlyWhenItEqualsTheTargetExactly)
{
    // The comparison is of plain text, not of version numbers: a trailing space, "1.2" against
    // "1.2.0" and "1.2a" against "1.2A" all count as different and give red. Only the first pair
    // and the last are equal, and two empty versions are green as well.
    const std::vector<std::pair<std::string, std::string>> versions = { { "2.1", "2.1" },
        { "2.0", "2.1" }, { "2.1 ", "2.1" }, { "1.2", "1.2.0" }, { "1.2a", "1.2A" }, { "", "" } };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // The serials run from 100 to 105, one for each pair, so every board finds its own row.
        const std::string serial = std::to_string(100 + i);
        desk.addBoard(serial, "Board");
        rows.push_back({ .serial = serial,
            .currentVersion = versions[i].first,
            .firmwareVersion = versions[i].second });
    }
    build(rows);
    // Guards the loop below, which uses the row number as an index into `versions`.
    ASSERT_EQ(model.rowCount(), static_cast<int>(versions.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto brush = model
                               .data(model.index(row, DeviceTableModel::CurrentVersionColumn),
                                   Qt::ForegroundRole)
                               .value<QBrush>();
        const bool same = versions[row].first == versions[row].second;
        EXPECT_EQ(brush.color(), same ? standard_colors::GREEN : standard_colors::RED)
            << "\"" << versions[row].first << "\" against \"" << versions[row].second << "\"";
        // The target version has no colour of its own, whether or not the versions match.
        EXPECT_FALSE(
            model.data(model.index(row, DeviceTableModel::TargetVersionColumn), Qt::ForegroundRole)
                .isValid());
    }
}

TEST_F(TableOverCatalogue, StatusAndOfflineStateReachTheStatusCell)
{
    desk.addBoard("1", "Online");
    // The third argument makes this board an offline one.
    desk.addBoard("2", "Offline", true);
    build({ { .serial = "1" }, { .serial = "2" } });
    ASSERT_EQ(model.rowCount(), 2);
    // An invalid variant also converts to 0, so a status of 0 alone does not prove that the role
    // is answered; the 5 set further down does.
    const auto status = [&](int row) {
        return model
            .data(
                model.index(row, DeviceTableModel::StatusColumn), DeviceTableModel::StatusCodeRole)
            .value<quint32>();
    };
    // Returns the variant unconverted, so that a missing value is not mistaken for false.
    const auto offline = [&](int row) {
        return model.data(
            model.index(row, DeviceTableModel::StatusColumn), DeviceTableModel::OfflineRole);
    };
    EXPECT_EQ(status(0), 0u);
    EXPECT_EQ(offline(0), QVariant(false));
    EXPECT_EQ(offline(1), QVariant(true));

    // No rebuild follows: the model must show the manager's new status at once, and for an offline
    // device too.
    manager.setDeviceStatus(manager.managedDevices()[1].id, 5);
    EXPECT_EQ(status(1), 5u);
}

TEST_F(TableOverCatalogue, AStatusChangeUpdatesItsRowAndARebuildResets)
{
    desk.addBoard("1", "A");
    desk.addBoard("2", "B");
    build({ { .serial = "1" }, { .serial = "2" } });
    // Checks the model's consistency whenever it signals a change, and in Fatal mode aborts the
    // test program at the first violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies are attached after build(), so the resets of the first filling are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // The identifier is copied, as the rebuild below replaces the list it comes from.
    const QUuid second = manager.managedDevices()[1].id;
    manager.setDeviceStatus(second, 7);
    ASSERT_EQ(changed.count(), 1);
    // One signal must span the whole row, from column 0 to the last one, and leave row 0 out of
    // it.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, DeviceTableModel::ColumnCount - 1));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowOf(second), 1);
    EXPECT_EQ(model.idAt(1), second);

    manager.buildManagedDevices(*desk.midi); // empties the list, then rebuilds it anew
    // At least two resets: one when the list is emptied, one when it is filled again.
    EXPECT_GE(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 2);
    // The rebuilt devices get new identifiers, so one kept from before finds no row even though
    // the same boards are back.
    EXPECT_EQ(model.rowOf(second), -1);
    EXPECT_EQ(model.rowOf(QUuid()), -1);
    // Row 2 is the first past the end of two rows; it yields the null identifier rather than an
    // access out of range.
    EXPECT_EQ(model.idAt(2), QUuid());
}

// The Status cell as the delegate draws it, on a white or a dark row.
class StatusCell : public ::testing::Test {
protected:
    static constexpr int CELL_WIDTH = 180;
    static constexpr int CELL_HEIGHT = 60;

    // Replaces the manager's list with a single device, so the cell to draw is in row 0, and has
    // the delegate paint it over the palette's Base colour. The image has its origin at the cell's
    // corner, so the rectangles from layout() can be used on it directly.
    QImage paint(std::uint32_t code, std::optional<bool> offline, const QPalette& palette)
    {
        manager.setManagedDevices({ device(code, offline) });
        QImage image(CELL_WIDTH, CELL_HEIGHT, QImage::Format_ARGB32_Premultiplied);
        image.fill(palette.color(QPalette::Base));
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, CELL_WIDTH, CELL_HEIGHT);
        option.palette = palette;
        // Large and bold, so that glyphs have pixels of the pure text colour.
        option.font = QFont(option.font.family(), 1);
        option.font.setPixelSize(22);
        option.font.setBold(true);
        // State_Selected is left out, so the text is drawn in its status colour and not in that of
        // a selected row.
        option.state = QStyle::State_Enabled;
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, DeviceTableModel::StatusColumn));
        return image;
    }

    static BootableDevice device(std::uint32_t code, std::optional<bool> offline)
    {
        BootableDevice d;
        d.status = code;
        d.isOffline = offline;
        return d;
    }

    static QPalette lightPalette()
    {
        QPalette p;
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        return p;
    }

    static QPalette darkPalette()
    {
        QPalette p;
        p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        p.setColor(QPalette::Text, QColor(0xDD, 0xDD, 0xDD));
        return p;
    }

    // Allows each channel to be off by 2, for rounding: 100 matches 102 but not 103.
    static bool near(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
            && std::abs(a.blue() - b.blue()) <= 2;
    }

    // The box around the pixels in `area` that differ from the background.
    static QRect inked(const QImage& image, const QRect& area, QColor background)
    {
        // Starts as a null rectangle, which adds nothing to a union, and is returned as such when
        // no pixel differs. The comparison is exact, so even a faint antialiased pixel counts as
        // ink.
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != background)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    // A single matching pixel is enough, so the caller has to keep the area clear of other items
    // that could have the same colour.
    static bool hasColour(const QImage& image, const QRect& area, QColor colour)
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (near(image.pixelColor(x, y), colour))
                    return true;
        return false;
    }

    // Uses the same cell rectangle as paint(), so a position found here is the position in the
    // painted image.
    StatusCellDelegate::Layout layout() const
    {
        QStyleOptionViewItem option;
        return StatusCellDelegate::layout(
            QRect(0, 0, CELL_WIDTH, CELL_HEIGHT), StatusCellDelegate::spacing(option));
    }

    fakes::Recorder recorder;
    fakes::FakeUsbRegistry registry;
    fakes::FakeNetworkInterfaces network;
    // Must come before `keys`, which is constructed with it; likewise the manager follows all the
    // fakes it is given, and the model follows the manager.
    platform::linux_impl::QtDispatch dispatch;
    fakes::MemoryAccountKeyStore keys { dispatch };
    BootableDeviceManager manager { registry, network, recorder.console, keys };
    DeviceTableModel model { manager };
    StatusCellDelegate delegate;
};

TEST_F(StatusCell, DotAndTextBoxSitSideBySideInTheCell)
{
    const auto where = layout();
    EXPECT_EQ(where.dot.size(), QSize(10, 10));
    EXPECT_EQ(where.dot.center().y(), where.textBox.center().y());
    // Of the 180 pixels, 160 go to the text; the remaining 20 hold the 10-pixel dot and the gaps.
    EXPECT_EQ(where.textBox.width(), 160);
    // QRect::right() is the last column inside the rectangle, so a strictly greater left edge
    // means that no column is shared. For the same reason the last column of the cell is
    // CELL_WIDTH - 1.
    EXPECT_GT(where.textBox.left(), where.dot.right());
    EXPECT_LE(where.textBox.right(), CELL_WIDTH - 1);
}

TEST_F(StatusCell, TheDotIsOrangeOfflineGreenOnlineAndAbsentWhenUnknown)
{
    const QPalette palette = lightPalette();
    // The centre lies away from the dot's antialiased edge, so its colour can be compared exactly.
    const QPoint centre = layout().dot.center();
    EXPECT_EQ(paint(0, true, palette).pixelColor(centre), standard_colors::ORANGE);
    EXPECT_EQ(paint(0, false, palette).pixelColor(centre), standard_colors::GREEN);
    const QImage unknown = paint(0, std::nullopt, palette);
    // Without a known state the dot's place must keep the bare background: inked() then returns a
    // null rectangle, which equals QRect().
    EXPECT_EQ(inked(unknown, layout().dot, Qt::white), QRect());
}

TEST_F(StatusCell, EachStatusTextShowsInItsColourCentredInItsBox)
{
    const auto where = layout();
    for (std::uint32_t code = 0; code <= 12; ++code) {
        for (const QPalette& palette : { lightPalette(), darkPalette() }) {
            const QColor base = palette.color(QPalette::Base);
            const QImage image = paint(code, false, palette);
            // Resolved against the palette, since white stands for the Text colour on a light row.
            QColor expected = standard_colors::forStatus(StatusManager::statusColor(code), palette);
            EXPECT_TRUE(hasColour(image, where.textBox, expected))
                << code << " " << StatusManager::statusText(code);
            const QRect ink = inked(image, where.textBox, base);
            // Stops before the centre of an empty rectangle would be taken.
            ASSERT_FALSE(ink.isEmpty()) << code;
            // Glyphs do not fill their advance evenly on both sides, hence a tolerance of 2
            // pixels.
            EXPECT_NEAR(ink.center().x(), where.textBox.center().x(), 2) << code;
        }
    }
}

TEST_F(StatusCell, ARecordWithoutNameOrOfflineStateShowsTheNumberAlone)
{
    BootableDevice nameless = device(0, std::nullopt);
    nameless.sequenceNumber = 3;
    manager.setManagedDevices({ nameless });
    EXPECT_EQ(cell(model, 0, DeviceTableModel::DeviceColumn), "3 - ");
    // An unknown state stays an invalid variant; false would make the delegate draw a green dot.
    EXPECT_FALSE(
        model.data(model.index(0, DeviceTableModel::StatusColumn), DeviceTableModel::OfflineRole)
            .isValid());
}

TEST(StandardColours, WhiteStaysWhiteOnADarkRowAndTakesTheTextColourOnALightOne)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(standard_colors::forStatus(StatusColor::White, dark), QColor(Qt::white));
    EXPECT_EQ(standard_colors::forStatus(StatusColor::White, light), QColor(Qt::black));
    for (const QPalette& p : { light, dark }) {
        EXPECT_EQ(standard_colors::forStatus(StatusColor::Gray, p), standard_colors::GRAY);
        EXPECT_EQ(standard_colors::forStatus(StatusColor::Orange, p), standard_colors::ORANGE);
        EXPECT_EQ(standard_colors::forStatus(StatusColor::Green, p), standard_colors::GREEN);
        EXPECT_EQ(standard_colors::forStatus(StatusColor::Red, p), standard_colors::RED);
    }
}

// The contrast measure against the ratios WCAG gives and the ones measured on the
// selection blue; then the selected text colour over highlights of several kinds.
TEST(SelectionContrast, KeepsThePalettesHighlightedTextWhereItReadsElseBlackOrWhite)
{
    const QColor blue(0x30, 0x8C, 0xC6);
    // Relative luminance runs from 0 to 1 and the ratio is (L1 + 0.05) / (L2 + 0.05) with the
    // lighter colour on top: 1.05 / 0.05 = 21, in whichever order the two are passed.
    EXPECT_NEAR(contrast::ratio(Qt::white, Qt::black), 21, 1e-9);
    EXPECT_NEAR(contrast::ratio(Qt::black, Qt::white), 21, 1e-9);
    EXPECT_NEAR(contrast::ratio(blue, blue), 1, 1e-9);
    // Red and this blue differ in hue but hardly in luminance, so red text on it would be almost
    // unreadable.
    EXPECT_NEAR(contrast::ratio(standard_colors::RED, blue), 1.04, 0.01);
    EXPECT_NEAR(contrast::ratio(Qt::white, blue), 3.69, 0.01);

    struct Case {
        QColor highlight;
        QColor highlightedText;
        QColor expected;
    };
    // The palette's own text colour is kept only if it reads well enough. White on the first blue
    // gives 3.69, while black gives 21 / 3.69, about 5.7, and is chosen. Black on the last grey
    // gives only about 2.0 against 10.4 for white.
    const Case cases[] = {
        { blue, Qt::white, Qt::black }, // white reads at 3.7:1 only
        { QColor(0x1F, 0x4E, 0x79), Qt::white, Qt::white }, // a dark blue: kept
        { QColor(0x1F, 0x4E, 0x79), standard_colors::RED, Qt::white },
        { QColor(0xFF, 0xD7, 0x00), Qt::white, Qt::black }, // a light yellow
        { QColor(0x40, 0x40, 0x40), Qt::black, Qt::white },
    };
    for (const Case& c : cases) {
        QPalette palette;
        // Only the Inactive group is set, so a lookup in another group would get the default
        // colours instead of these.
        palette.setColor(QPalette::Inactive, QPalette::Highlight, c.highlight);
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, c.highlightedText);
        const QColor text = contrast::selectedTextColor(palette, QPalette::Inactive);
        EXPECT_EQ(text, c.expected) << c.highlight.name().toStdString();
        // The bound can be met for every highlight: the ratios of white and of black against one
        // colour multiply to 21, so the better of the two is at least the square root of 21, about
        // 4.58.
        EXPECT_GE(contrast::ratio(text, c.highlight), 4.5) << c.highlight.name().toStdString();
    }
}

} // namespace
