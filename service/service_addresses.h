// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace service {

// The web service's addresses. The base is "https://" and the host chosen at build time
// (the ZUMREL_SERVICE_HOST cache setting), with no trailing slash; each address is made
// once, at its first use, and kept for the life of the process.
//
// Thread-safe: the first use may come from several threads at once. The references stay
// valid until the process ends.
const std::string& serviceBaseURL();
const std::string& loaderInfoURL();
const std::string& deviceExplorerURL();
const std::string& uploadCompleteURL();

// For tests only: points the base at another address (a local service on loopback).
// Succeeds only before any address has been read; returns false afterwards and changes
// nothing. The application never calls it.
bool setServiceBaseURLForTesting(std::string base);

} // namespace service
