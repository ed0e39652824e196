// SPDX-License-Identifier: MIT
#pragma once

#include "tests/webservice/local_web_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace webservice {

// The app's service base can be set once per process, so a test program picks one base
// for all its tests and registers this environment for it:
//
//     const auto* env = ::testing::AddGlobalTestEnvironment(
//         new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));
//
// The local service runs from the environment's set-up to its tear-down; tests reach it
// through WebServiceEnvironment::service() and reset it in their own SetUp.
enum class BaseKind {
    LocalService, // http://127.0.0.1:<port of the local service>
    RefusedPort,  // a loopback port where nothing listens
    Fixed,        // the text given
};

class WebServiceEnvironment : public ::testing::Environment {
public:
    explicit WebServiceEnvironment(BaseKind kind, std::string fixedBase = {});

    void SetUp() override;
    void TearDown() override;

    // The running service; only between set-up and tear-down.
    static LocalWebService& service();
    // The base the app was given.
    static const std::string& base();

private:
    BaseKind kind_;
    std::string fixedBase_;
};

// A test whose SetUp forgets what earlier tests left in the service.
class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override { WebServiceEnvironment::service().reset(); }
    LocalWebService& web() { return WebServiceEnvironment::service(); }
};

} // namespace webservice
