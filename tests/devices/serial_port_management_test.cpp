// SPDX-License-Identifier: MIT
#include "devices/serial_port_management.h"
#include "tests/fakes/fake_serial_ports.h"
#include "tests/fakes/recorders.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using Event = fakes::FakeSerialPorts::Event;
using Kind = Event::Kind;
using Mode = platform::SerialPort::Mode;

namespace {

// Runs SerialPortManagement against fake serial ports and a log recorder, and compares the result,
// the exact log text, the port events and the error properties after each call. The availability
// check opens the port read-write and closes it again, while the bootloader request opens it
// read-only, applies line settings and then closes it. A failure in either one fills the error
// text and touches the modal flag, but only the check raises the port-busy flag. Each scenario
// builds its own fixture, so no flags, log lines or events carry over.
const std::string PORT = "/dev/cu.usbmodem12345671";

// The management object is constructed from the ports and the log, so it must be declared after
// them: members are initialised in declaration order and destroyed in reverse.
struct Fixture {
    fakes::FakeSerialPorts ports;
    fakes::Recorder recorder;
    SerialPortManagement management{ports, recorder.log};

    Fixture() { ports.addNode(PORT); }

    // Drops mode and settings so that a whole open/close sequence compares as one vector; tests
    // that need those details read them from the events themselves.
    std::vector<Kind> eventKinds() const
    {
        std::vector<Kind> kinds;
        for (const auto& e : ports.events())
            kinds.push_back(e.kind);
        return kinds;
    }
};

// Only the product id varies, because it decides whether the check goes ahead: 0x0478 is refused,
// while 0x0483 and an absent id pass. The serial number is the part of PORT between
// "/dev/cu.usbmodem" and the final "1".
BootableDevice boardWithProduct(std::optional<std::int32_t> product)
{
    BootableDevice device;
    device.portSerialNumber = "1234567";
    device.USBVendorId = 0x16C0;
    device.USBProductId = product;
    return device;
}

} // namespace

TEST(SerialPortManagement, StartsWithNoFlagsAndNoText)
{
    Fixture f;
    EXPECT_FALSE(f.management.halfkayModeDetected());
    EXPECT_FALSE(f.management.portBusyError());
    EXPECT_FALSE(f.management.showErrorModal());
    EXPECT_EQ(f.management.errorText(), QString());
}

TEST(SerialPortManagement, CheckOpensReadWriteAndClosesAgain)
{
    for (const auto product : {std::optional<std::int32_t>{0x0483}, std::optional<std::int32_t>{}}) {
        Fixture f;
        EXPECT_TRUE(f.management.checkPortAvailability(boardWithProduct(product), PORT));
        // The complete log is compared, spelling included, so a reworded or additional line fails
        // the test.
        EXPECT_EQ(f.recorder.logLines(),
                  (std::vector<std::string>{
                      "> ZUMREL : Checking serial port availablity for port : " + PORT,
                      "> ZUMREL Serial port opened succesfully"}));
        // There is no Settings event between the two: the check leaves the line settings alone.
        EXPECT_EQ(f.eventKinds(), (std::vector<Kind>{Kind::Open, Kind::Close}));
        EXPECT_EQ(f.ports.events().front().mode, Mode::ReadWrite);
        EXPECT_EQ(f.ports.openPorts(), 0);
        EXPECT_FALSE(f.management.portBusyError());
    }
}

TEST(SerialPortManagement, CheckRefusesABoardInItsBootloaderWithoutTouchingThePort)
{
    Fixture f;
    // A marker text: the early refusal must leave an existing error text as it was, unlike a
    // failed open, which replaces it.
    f.management.setErrorText("earlier");
    QSignalSpy detected(&f.management, &SerialPortManagement::halfkayModeDetectedChanged);
    EXPECT_FALSE(f.management.checkPortAvailability(boardWithProduct(0x0478), PORT));
    EXPECT_EQ(f.recorder.logLines(),
              std::vector<std::string>{"> ZUMREL : Already in Halfkay mode... abort!"});
    EXPECT_TRUE(f.management.halfkayModeDetected());
    EXPECT_EQ(detected.count(), 1);
    EXPECT_EQ(f.management.errorText(), "earlier");
    EXPECT_FALSE(f.management.portBusyError());
    EXPECT_TRUE(f.ports.events().empty());
}

TEST(SerialPortManagement, CheckFailuresSetBusyTextAndModalInThatOrder)
{
    // The first three cases break the fake port and use the normal path. The last leaves the ports
    // untouched and passes a path with extra slashes; its expected text comes from a different
    // unsafe name, so the description must not depend on the name.
    struct Case {
        const char* name;
        std::function<void(fakes::FakeSerialPorts&)> arrange;
        std::string port;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"missing node", [](auto& p) { p.removeNode(PORT); }, PORT, "No such file or directory"},
        {"held by another program", [](auto& p) { p.holdByOtherProgram(PORT, true); }, PORT,
         "Device or resource busy"},
        {"no access", [](auto& p) { p.failOpens(PORT, "Permission denied"); }, PORT,
         "Permission denied"},
        {"serial leading elsewhere", [](auto&) {}, "/dev/cu.usbmodem../../etc/passwd1",
         platform::unsafePortName("/dev/cu.usbmodem/x")->description},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.arrange(f.ports);
        // The lambdas below have no context object, so they run directly inside the emitting call
        // and the order is complete when the check returns. Comparing with exactly three entries
        // also proves that each signal fires once.
        std::vector<std::string> order;
        QObject::connect(&f.management, &SerialPortManagement::portBusyErrorChanged,
                         [&] { order.push_back("portBusyError"); });
        QObject::connect(&f.management, &SerialPortManagement::errorTextChanged,
                         [&] { order.push_back("errorText"); });
        QObject::connect(&f.management, &SerialPortManagement::showErrorModalChanged,
                         [&] { order.push_back("showErrorModal"); });

        EXPECT_FALSE(f.management.checkPortAvailability(boardWithProduct(0x0483), c.port)) << c.name;
        EXPECT_EQ(f.recorder.logLines(),
                  (std::vector<std::string>{
                      "> ZUMREL : Checking serial port availablity for port : " + c.port,
                      "> ZUMREL : Error opening or closing serial port " + c.description}))
            << c.name;
        EXPECT_EQ(order, (std::vector<std::string>{"portBusyError", "errorText", "showErrorModal"}))
            << c.name;
        EXPECT_TRUE(f.management.portBusyError()) << c.name;
        EXPECT_TRUE(f.management.showErrorModal()) << c.name;
        EXPECT_EQ(f.management.errorText().toStdString(), c.description) << c.name;
        EXPECT_EQ(f.ports.openPorts(), 0) << c.name;
    }
}

TEST(SerialPortManagement, RequestOpensReadOnlySets134BaudRawAndClosesBeforeTheSentLine)
{
    // The log as it stands when the port is closed.
    struct LogAtClose : fakes::SerialEndpoint {
        // Filled in once the fixture exists; it must be set before the port closes, because
        // portClosed() dereferences it.
        const fakes::Recorder* recorder = nullptr;
        std::vector<std::string> lines;
        void portClosed() override { lines = recorder->logLines(); }
    };
    LogAtClose logAtClose; // outlives the node that calls it
    Fixture f;
    logAtClose.recorder = &f.recorder;
    // The fixture has already added this node without an endpoint, so it is replaced by one that
    // reports its closing.
    f.ports.removeNode(PORT);
    f.ports.addNode(PORT, &logAtClose);

    EXPECT_TRUE(f.management.requestHalfkayMode(PORT));
    const std::vector<std::string> beforeClose = {
        "> ZUMREL : Serial port is fully available!",
        "> ZUMREL : Attempting to open serial port " + PORT,
        "> ZUMREL : Serial port " + PORT + " open success!"};
    EXPECT_EQ(logAtClose.lines, beforeClose);
    // The log at closing holds three lines and the final log four, which places the "Sent" line
    // after the close.
    std::vector<std::string> all = beforeClose;
    all.push_back("> ZUMREL : Halfkay mode request Sent on port " + PORT);
    EXPECT_EQ(f.recorder.logLines(), all);
    const auto events = f.ports.events();
    // Stops the test here on a mismatch, since the lines below index events 0 and 1.
    ASSERT_EQ(f.eventKinds(), (std::vector<Kind>{Kind::Open, Kind::Settings, Kind::Close}));
    EXPECT_EQ(events[0].mode, Mode::ReadOnly);
    platform::SerialLineSettings expected;
    expected.inputSpeed = 134;
    expected.outputSpeed = 134;
    expected.minimumReadBytes = 1;
    expected.readTimeout = 0;
    expected.dataBits = 8;
    EXPECT_EQ(events[1].settings, expected);
    EXPECT_EQ(f.ports.openPorts(), 0);
    EXPECT_FALSE(f.management.showErrorModal());
}

TEST(SerialPortManagement, RequestLogsAvailableBeforeItTriesAndFailsToOpen)
{
    Fixture f;
    f.ports.holdByOtherProgram(PORT, true);
    EXPECT_FALSE(f.management.requestHalfkayMode(PORT));
    // The "fully available" line appears even though another program holds the port: it is logged
    // before the open is tried and says nothing about its outcome.
    EXPECT_EQ(f.recorder.logLines(),
              (std::vector<std::string>{"> ZUMREL : Serial port is fully available!",
                                        "> ZUMREL : Attempting to open serial port " + PORT,
                                        "> ZUMREL : Could not open serial port " + PORT
                                            + " : Reason => Device or resource busy"}));
    EXPECT_EQ(f.management.errorText(), "Device or resource busy");
    EXPECT_TRUE(f.management.showErrorModal());
    EXPECT_FALSE(f.management.portBusyError());
}

TEST(SerialPortManagement, RequestWhoseSettingsFailClosesThePort)
{
    Fixture f;
    f.ports.failSettings(PORT, "Invalid argument");
    EXPECT_FALSE(f.management.requestHalfkayMode(PORT));
    EXPECT_EQ(f.recorder.logLines().back(),
              "> ZUMREL : Halfkay mode request failed : Reason : Invalid argument");
    // Three lines lead up to the successful open, and the failure line takes the place of the
    // "Sent" line.
    EXPECT_EQ(f.recorder.logLines().size(), 4u);
    EXPECT_EQ(f.eventKinds(), (std::vector<Kind>{Kind::Open, Kind::SettingsFailed, Kind::Close}));
    EXPECT_EQ(f.ports.openPorts(), 0);
    EXPECT_EQ(f.management.errorText(), "Invalid argument");
    EXPECT_TRUE(f.management.showErrorModal());
}

// A failed request inverts the modal flag instead of setting it to true: it goes from false to
// true on the first failure and back to false on the second, while the error text follows the
// latest failure.
TEST(SerialPortManagement, TwoFailedRequestsInvertTheModalFlagTwice)
{
    Fixture f;
    f.ports.removeNode(PORT);
    QSignalSpy modal(&f.management, &SerialPortManagement::showErrorModalChanged);
    EXPECT_FALSE(f.management.requestHalfkayMode(PORT));
    // The node has to be back so that the second request gets past opening and fails at the
    // settings instead.
    f.ports.addNode(PORT);
    f.ports.failSettings(PORT, "Input/output error");
    EXPECT_FALSE(f.management.requestHalfkayMode(PORT));
    EXPECT_FALSE(f.management.showErrorModal());
    ASSERT_EQ(modal.count(), 2);
    // The signal carries the new value as its first argument, so the two recorded emissions read
    // true, then false.
    EXPECT_TRUE(modal.at(0).at(0).toBool());
    EXPECT_FALSE(modal.at(1).at(0).toBool());
    EXPECT_EQ(f.management.errorText(), "Input/output error");
}
