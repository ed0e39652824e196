// SPDX-License-Identifier: MIT
// Linked into the tests that ctest starts under a wrapper (umockdev-wrapper, which makes
// /sys and /dev a testbed's; with_keyring.sh, a private secret store). A binary started
// by hand starts itself again under its wrapper, before any test runs. The wrapper is
// known to be in place when the environment variable ZUMREL_WRAPPED_VARIABLE holds
// ZUMREL_WRAPPED_VALUE.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#if !defined(ZUMREL_TEST_WRAPPER) || !defined(ZUMREL_WRAPPED_VARIABLE)                             \
    || !defined(ZUMREL_WRAPPED_VALUE)
#error "the build must name the tests' wrapper and how it shows"
#endif

namespace {

bool wrapped()
{
    const char* value = std::getenv(ZUMREL_WRAPPED_VARIABLE);
    return value && std::strstr(value, ZUMREL_WRAPPED_VALUE);
}

// glibc hands constructors the program's arguments.
__attribute__((constructor)) void restartUnderWrapper(int argc, char** argv, char**)
{
    // The mark keeps a wrapper that fails to do its part from restarting us for ever:
    // the tests then say what is missing.
    if (wrapped() || std::getenv("ZUMREL_TEST_RESTARTED"))
        return;
    ::setenv("ZUMREL_TEST_RESTARTED", "1", 1);
    // g++'s ASan runtime objects to umockdev's library coming first in LD_PRELOAD.
    std::string asan = "verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS"); options && *options)
        asan = std::string(options) + ":" + asan;
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);

    // The wrapper's own programs would read another /proc/self/exe: the path goes resolved.
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return;
    self.resize(static_cast<std::size_t>(length));

    std::vector<char*> args;
    args.push_back(const_cast<char*>(ZUMREL_TEST_WRAPPER));
    args.push_back(self.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(args[0], args.data());
}

} // namespace
