// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <utility>

// The colour a load status shows in; None for codes without a text.
enum class StatusColor { Gray, White, Orange, Green, Red, None };

// Follows the loader's load status for the upgrade sequence and gives each code's text
// and colour. Every write of a field publishes. Main thread only.
class StatusManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 statusState READ statusState WRITE setStatusState NOTIFY statusStateChanged)
    Q_PROPERTY(bool statusChanged READ statusChanged WRITE setStatusChanged
                   NOTIFY statusChangedChanged)

public:
    explicit StatusManager(QObject* parent = nullptr);

    std::uint32_t statusState() const { return statusState_; }
    void setStatusState(std::uint32_t value);
    bool statusChanged() const { return statusChanged_; }
    void setStatusChanged(bool value);

    // Reads the loader's load status; copies a new one into statusState and then sets statusChanged; returns
    // (statusChanged, statusState) as they stand afterwards. Never clears the flag.
    std::pair<bool, std::uint32_t> pollStatus();

    // The text and colour of a code; codes of 13 and above have neither ("", None).
    static std::string statusText(std::uint32_t code);
    static StatusColor statusColor(std::uint32_t code);

Q_SIGNALS:
    void statusStateChanged(quint32 value);
    void statusChangedChanged(bool value);

private:
    std::uint32_t statusState_ = 0;
    bool statusChanged_ = false;
};
