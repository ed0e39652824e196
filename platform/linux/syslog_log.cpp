// SPDX-License-Identifier: MIT
#include "platform/linux/syslog_log.h"

#include <string>
#include <syslog.h>

namespace platform::linux_impl {

SyslogLog::SyslogLog(const char* identity)
{
    // openlog keeps the pointer: identity must outlive the log (a literal in practice).
    openlog(identity, LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog()
{
    closelog();
}

void SyslogLog::line(std::string_view text)
{
    const std::string copy(text); // syslog needs a NUL-terminated text
    syslog(LOG_NOTICE, "%s", copy.c_str());
}

} // namespace platform::linux_impl
