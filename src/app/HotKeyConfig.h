#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <optional>

#include "platform/KeyEvent.h"

namespace tw {

// A global hotkey: virtual key code and Carbon modifier mask. Other mask bits pass through unchanged.
struct HotKeyConfig {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;

    friend bool operator==(const HotKeyConfig&, const HotKeyConfig&) = default;

    QJsonObject toJson() const;
    // Both members required, each an integer in [0, 2^32 - 1].
    static std::optional<HotKeyConfig> fromJson(const QJsonValue& value);

    // The stored form: the JSON object as data.
    QByteArray encoded() const;
    static std::optional<HotKeyConfig> decode(const QByteArray& data);
};

}  // namespace tw
