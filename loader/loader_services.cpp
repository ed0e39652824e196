// SPDX-License-Identifier: MIT
#include "loader/loader_services.h"

#include "loader/loader_internal.h"

#include <cstdio>
#include <string>

namespace {
// Non-owning pointers, null until setLoaderServices fills them and null again after
// waitForProgrammingWorker. They are plain pointers without a lock, so they may change only while
// no worker can be reading them.
platform::HidBus* services_hid = nullptr;
platform::Clock* services_clock = nullptr;
platform::SystemLog* services_log = nullptr;
platform::Console* services_console = nullptr;
platform::Dispatch* services_dispatch = nullptr;

enum class Sink { Log, Out, Err };

// A text whose service is null is dropped. That is what lets a task run late on the main thread,
// after the pointers were cleared, and still log without harm.
void emit(Sink sink, std::string_view text)
{
    switch (sink) {
    case Sink::Log:
        if (services_log)
            services_log->line(text);
        break;
    case Sink::Out:
        if (services_console)
            services_console->out(text);
        break;
    case Sink::Err:
        if (services_console)
            services_console->err(text);
        break;
    }
}

// Formats on the stack; only a text longer than the buffer (a long name from outside)
// costs an allocation.
void emitFormatted(Sink sink, const char* format, va_list args)
{
    char buffer[1024];
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy, which every return path must end with va_end.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    // The returned length leaves out the NUL: 1023 characters still fit the 1024 bytes, while 1024
    // would lose the last one and so take the allocating path.
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        emit(sink, std::string_view(buffer, static_cast<std::size_t>(length)));
    } else {
        // The extra byte holds the NUL that vsnprintf writes; pop_back then removes it so that the
        // sink gets exactly length characters.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        emit(sink, text);
    }
    va_end(again);
}
} // namespace

void setLoaderServices(platform::HidBus& hid, platform::Clock& clock, platform::SystemLog& log,
                       platform::Console& console, platform::Dispatch& dispatch)
{
    services_hid = &hid;
    services_clock = &clock;
    services_log = &log;
    services_console = &console;
    services_dispatch = &dispatch;
}

void setLoaderServices(platform::Platform& platform)
{
    setLoaderServices(platform.hid, platform.clock, platform.log, platform.console,
                      platform.dispatch);
}

void waitForProgrammingWorker()
{
    // The wait must come first: a running worker reads these pointers, and clearing them earlier
    // would leave it with null in the middle of its run.
    loader::waitUntilNoRunContext();
    // A 6 or 7 still queued for the main thread may yet run after the services are gone:
    // it then writes the status and logs nothing.
    services_hid = nullptr;
    services_clock = nullptr;
    services_log = nullptr;
    services_console = nullptr;
    services_dispatch = nullptr;
}

namespace loader {

platform::HidBus& hidBus()
{
    // Unlike emit, this and the four functions below dereference without a null test, so they are
    // valid only between setLoaderServices and waitForProgrammingWorker.
    return *services_hid;
}

void pause(double seconds)
{
    services_clock->sleepFor(platform::Clock::Duration(seconds));
}

double now()
{
    return services_clock->now();
}

void runInBackground(std::function<void()> work)
{
    services_dispatch->runInBackground(std::move(work));
}

void postToMain(std::function<void()> work)
{
    services_dispatch->postToMain(std::move(work));
}

void logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emitFormatted(Sink::Log, format, args);
    va_end(args);
}

void consoleOut(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emitFormatted(Sink::Out, format, args);
    va_end(args);
}

void consoleErr(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emitFormatted(Sink::Err, format, args);
    va_end(args);
}

} // namespace loader
