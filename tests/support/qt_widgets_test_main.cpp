// SPDX-License-Identifier: MIT
// gtest main for the window's tests: a QApplication on the offscreen platform that the
// build names for the binary (unless the environment names another), alive for the
// whole run.
#include <QApplication>
#include <gtest/gtest.h>

#ifndef ZUMREL_TEST_QPA_PLATFORM
#error "ZUMREL_TEST_QPA_PLATFORM must name the tests' Qt platform"
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", ZUMREL_TEST_QPA_PLATFORM);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
