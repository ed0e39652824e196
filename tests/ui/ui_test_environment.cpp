// SPDX-License-Identifier: MIT
// The local web service for every test of the program that links this file.
#include "tests/webservice/web_service_environment.h"

#include <gtest/gtest.h>

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

} // namespace
