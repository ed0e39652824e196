// SPDX-License-Identifier: MIT
// gtest main for tests that need Qt's event loop: the QCoreApplication exists for the
// whole run, so work posted to the main thread has a loop to run in.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
