// SPDX-License-Identifier: MIT
// gtest main for the window's tests: a QApplication on the offscreen platform that the
// build names for the binary, at the scale factor it names if any (unless the environment
// names others), alive for the whole run. Started by hand, the binary runs as under ctest.
#include <QApplication>
#include <gtest/gtest.h>

#ifndef ZUMREL_TEST_QPA_PLATFORM
#error "ZUMREL_TEST_QPA_PLATFORM must name the tests' Qt platform"
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", ZUMREL_TEST_QPA_PLATFORM);
#ifdef ZUMREL_TEST_SCALE_FACTOR
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", ZUMREL_TEST_SCALE_FACTOR);
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
