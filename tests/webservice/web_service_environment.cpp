// SPDX-License-Identifier: MIT
#include "tests/webservice/web_service_environment.h"

#include "service/service_addresses.h"

namespace webservice {

namespace {
// Keeps one service and one base address for the whole test program in function-local statics,
// which the environment's static accessors read. SetUp starts the service for every kind, even
// when the app is pointed elsewhere, so tests can still reset and inspect it. TearDown destroys
// it, after which service() must not be called.
std::unique_ptr<LocalWebService>& running()
{
    static std::unique_ptr<LocalWebService> service;
    return service;
}

std::string& givenBase()
{
    static std::string base;
    return base;
}
} // namespace

WebServiceEnvironment::WebServiceEnvironment(BaseKind kind, std::string fixedBase)
    : kind_(kind), fixedBase_(std::move(fixedBase))
{
}

void WebServiceEnvironment::SetUp()
{
    running() = std::make_unique<LocalWebService>();
    switch (kind_) {
    case BaseKind::LocalService:
        givenBase() = running()->baseURL();
        break;
    case BaseKind::RefusedPort:
        // The port is looked up after the local service has bound its own, so the two differ.
        givenBase() = "http://127.0.0.1:" + std::to_string(LocalWebService::unusedPort());
        break;
    case BaseKind::Fixed:
        givenBase() = fixedBase_;
        break;
    }
    ASSERT_TRUE(service::setServiceBaseURLForTesting(givenBase()));
}

void WebServiceEnvironment::TearDown()
{
    running().reset();
}

LocalWebService& WebServiceEnvironment::service()
{
    return *running();
}

const std::string& WebServiceEnvironment::base()
{
    return givenBase();
}

} // namespace webservice
