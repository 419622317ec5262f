#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

namespace tw {

// What the keys type on the keyboard layout in use, so that keys can be named as the user's
// keyboard labels them. Main thread.
class KeyboardLayout : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // What the key at a virtual key code types without modifiers in the active layout; a dead key
    // gives its accent ("^"). Empty when the key types nothing (function, editing and modifier
    // keys, keys the keyboard lacks).
    virtual QString keyText(uint32_t virtualKeyCode) const = 0;

signals:
    // The keymap or the active layout changed.
    void layoutChanged();
};

}  // namespace tw
