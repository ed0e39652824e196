// SPDX-License-Identifier: MIT
#pragma once

#include "platform/console.h"
#include "platform/system_log.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// One recorded text of the log or the console, in the order of all writes.
struct RecordedLine {
    enum class Sink { Log, Out, Err };
    Sink sink;
    std::string text;
    bool operator==(const RecordedLine&) const = default;
};

// A system log and a console that record what is written, in one shared order, so a
// test can check both the texts and how log and console lines interleave. Thread-safe.
class Recorder {
public:
    class Log final : public platform::SystemLog {
    public:
        explicit Log(Recorder& owner) : owner_(owner) {}
        void line(std::string_view text) override { owner_.add(RecordedLine::Sink::Log, text); }

    private:
        Recorder& owner_;
    };

    class Console final : public platform::Console {
    public:
        explicit Console(Recorder& owner) : owner_(owner) {}
        void out(std::string_view text) override { owner_.add(RecordedLine::Sink::Out, text); }
        void err(std::string_view text) override { owner_.add(RecordedLine::Sink::Err, text); }

    private:
        Recorder& owner_;
    };

    Log log{*this};
    Console console{*this};

    std::vector<RecordedLine> all() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The texts of one sink, in order.
    std::vector<std::string> texts(RecordedLine::Sink sink) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        for (const auto& line : lines_)
            if (line.sink == sink)
                result.push_back(line.text);
        return result;
    }
    std::vector<std::string> logLines() const { return texts(RecordedLine::Sink::Log); }
    std::vector<std::string> outText() const { return texts(RecordedLine::Sink::Out); }
    std::vector<std::string> errText() const { return texts(RecordedLine::Sink::Err); }
    bool contains(RecordedLine::Sink sink, std::string_view text) const
    {
        for (const auto& t : texts(sink))
            if (t == text)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    void add(RecordedLine::Sink sink, std::string_view text)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back({sink, std::string(text)});
    }

    mutable std::mutex mutex_;
    std::vector<RecordedLine> lines_;
};

} // namespace fakes
