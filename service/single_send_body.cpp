// SPDX-License-Identifier: MIT
#include "service/single_send_body.h"

#include <algorithm>
#include <cstring>

namespace service {

// Hands out a byte array front to back, moving its position forward with each read and never back.
SingleSendBody::SingleSendBody(QByteArray data, QObject* parent)
    : QIODevice(parent)
    , data_(std::move(data))
{
    open(QIODevice::ReadOnly);
}

qint64 SingleSendBody::bytesAvailable() const
{
    // The base class adds the bytes it has already pulled into its own buffer, which position_ has
    // passed.
    return data_.size() - position_ + QIODevice::bytesAvailable();
}

bool SingleSendBody::reset()
{
    resendRefused_ = true;
    return false;
}

qint64 SingleSendBody::readData(char* data, qint64 maxSize)
{
    // With 10 bytes and position 8, a read of 4 copies 2; at the end it copies 0.
    const qint64 count = std::min(maxSize, data_.size() - position_);
    std::memcpy(data, data_.constData() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
}

} // namespace service
