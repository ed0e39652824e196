// SPDX-License-Identifier: MIT
#include "devices/bootable_device.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <unordered_set>

namespace {

// Checks that equality and the hashes of BootableDevice agree: equal records hash alike, and a
// change to a single field shows in both. The tests mostly start from one filled record, copy it,
// alter the copy and compare the two. A copy keeps the id while a newly made record gets its own,
// so the results of two sample() calls differ until their ids are matched.
BootableDevice sample()
{
    BootableDevice d;
    d.midiRef = 77u;
    d.deviceName = "Varnoth Keys";
    d.isOffline = false;
    d.portSerialNumber = "12345";
    d.firmwareServerURL = "https://example.test";
    d.firmwareDir = "/fw/";
    d.firmwareFile = "keys.hex";
    d.firmwareName = "keys";
    d.firmwareVersion = "2.0";
    d.currentVersion = "1.0";
    d.mcu = "TEENSY40";
    d.sequenceNumber = 3;
    d.setupDelay = 1500;
    d.status = 0;
    d.USBVendorId = 0x16C0;
    d.USBProductId = 0x0483;
    d.USBBCDDevice = 0x0280;
    return d;
}

} // namespace

TEST(BootableDevice, EveryRecordGetsItsOwnIdAndCopiesKeepIt)
{
    // Both are default-made, so nothing but the id sets them apart.
    const BootableDevice a, b;
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    const BootableDevice copy = a;
    EXPECT_EQ(copy.id, a.id);
}

TEST(BootableDevice, CopyIsEqualUntilAnyFieldChanges)
{
    const BootableDevice original = sample();
    EXPECT_EQ(original, BootableDevice(original));
    EXPECT_EQ(hashValue(original), hashValue(BootableDevice(original)));

    // At -O3 GCC 12 sees an overlapping memcpy in a string assignment of this table that
    // cannot overlap: a known -Wrestrict false positive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    // One entry per field, each with a change to a value that differs from the one in sample() or
    // from the default. The name is printed when a comparison fails, since the loop itself does
    // not tell which field was at work.
    const std::vector<std::pair<const char*, std::function<void(BootableDevice&)>>> changes = {
        {"id", [](BootableDevice& d) { d.id = QUuid::createUuid(); }},
        {"midiRef", [](BootableDevice& d) { d.midiRef = 78u; }},
        {"deviceName", [](BootableDevice& d) { d.deviceName = "Other"; }},
        {"isOffline", [](BootableDevice& d) { d.isOffline = true; }},
        {"portSerialNumber", [](BootableDevice& d) { d.portSerialNumber += "9"; }},
        {"firmwareServerURL", [](BootableDevice& d) { d.firmwareServerURL += "/"; }},
        {"firmwareDir", [](BootableDevice& d) { d.firmwareDir = "/x/"; }},
        {"firmwareFile", [](BootableDevice& d) { d.firmwareFile = "y.hex"; }},
        {"firmwareName", [](BootableDevice& d) { d.firmwareName = "z"; }},
        {"firmwareVersion", [](BootableDevice& d) { d.firmwareVersion = "2.1"; }},
        {"currentVersion", [](BootableDevice& d) { d.currentVersion = "2.0"; }},
        {"mcu", [](BootableDevice& d) { d.mcu = "TEENSY41"; }},
        {"sequenceNumber", [](BootableDevice& d) { d.sequenceNumber = -3; }},
        {"setupDelay", [](BootableDevice& d) { d.setupDelay = 0; }},
        {"status", [](BootableDevice& d) { d.status = 7; }},
        {"USBVendorId", [](BootableDevice& d) { d.USBVendorId = 1; }},
        {"USBProductId", [](BootableDevice& d) { d.USBProductId = 0x0478; }},
        {"USBBCDDevice", [](BootableDevice& d) { d.USBBCDDevice.reset(); }},
        {"dlProgress", [](BootableDevice& d) { d.dlProgress = 0.5f; }},
        {"ulProgress", [](BootableDevice& d) { d.ulProgress = 1.0f; }},
    };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // Guards against an entry lost from the table. A new field needs its own entry and a higher
    // count here.
    ASSERT_EQ(changes.size(), 20u);
    for (const auto& [field, change] : changes) {
        // A fresh copy for each entry keeps the changes from adding up, so a difference can come
        // from this one field only.
        BootableDevice changed = original;
        change(changed);
        EXPECT_NE(changed, original) << field;
        // A hash may collide in general, so this asks more than a hash must give: it shows that
        // the field is fed into it at all.
        EXPECT_NE(hashValue(changed), hashValue(original)) << field;
    }
}

TEST(BootableDevice, AbsentOptionalsDifferFromPresentOnes)
{
    BootableDevice absent = sample();
    absent.midiRef.reset();
    BootableDevice zero = absent;
    zero.midiRef = 0u; // present 0 feeds marker 1 then 0; absent feeds marker 0 only
    EXPECT_NE(absent, zero);
    EXPECT_NE(hashValue(absent), hashValue(zero));

    BootableDevice noName = sample(), emptyName = sample();
    // Each sample() call makes a new id. Without this line the two would differ by id and the name
    // would prove nothing.
    noName.id = emptyName.id;
    noName.deviceName.reset();
    emptyName.deviceName = "";
    EXPECT_NE(noName, emptyName);
    EXPECT_NE(hashValue(noName), hashValue(emptyName));

    BootableDevice notOffline = sample();
    BootableDevice unknown = notOffline;
    // A present false and an absent value both read as "not offline" in a careless test, yet they
    // must stay two different records.
    unknown.isOffline.reset();
    EXPECT_NE(notOffline, unknown);
    EXPECT_NE(hashValue(notOffline), hashValue(unknown));
}

TEST(BootableDevice, FloatZerosAreEqualAndHashAlike)
{
    BootableDevice positive = sample();
    BootableDevice negative = positive;
    // 0.0f == -0.0f holds, but their bits differ in the sign. A hash over the raw bits would break
    // the rule that equal records hash alike.
    negative.dlProgress = -0.0f;
    negative.ulProgress = -0.0f;
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(hashValue(positive), hashValue(negative));
    EXPECT_EQ(qHash(positive), qHash(negative));
    EXPECT_EQ(std::hash<BootableDevice>{}(positive), std::hash<BootableDevice>{}(negative));

    // A lookup needs the hash to lead to the right bucket and equality to confirm the match, so
    // both containers test the two together.
    std::unordered_set<BootableDevice> set{positive};
    EXPECT_EQ(set.count(negative), 1u);
    QSet<BootableDevice> qset{positive};
    EXPECT_TRUE(qset.contains(negative));
}
