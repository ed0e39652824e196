// SPDX-License-Identifier: MIT
#pragma once

#include "platform/system_log.h"

namespace platform::linux_impl {

// syslog(3) with the identity given at construction (user facility, LOG_NOTICE). The
// text always goes in as an argument of "%s", never as the format. syslog drops a
// trailing line end itself; a text with inner line ends stays one entry.
class SyslogLog final : public SystemLog {
public:
    explicit SyslogLog(const char* identity);
    ~SyslogLog() override;
    SyslogLog(const SyslogLog&) = delete;
    SyslogLog& operator=(const SyslogLog&) = delete;

    void line(std::string_view text) override;
};

} // namespace platform::linux_impl
