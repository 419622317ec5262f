#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "platform/KeyEvent.h"
#include "platform/common/KeyCodes.h"
#include "platform/sim/SimPlatform.h"

namespace tw::test {

// The virtual key code that gives a character on a US layout.
inline uint16_t usKeyCodeFor(const QString& character)
{
    for (uint16_t code = 0; code < 128; ++code)
        if (KeyCodes::usCharacters(code, false) == character)
            return code;
    ADD_FAILURE() << "no key for " << character.toStdString();
    return 0;
}

// Keys: <Esc>, <Up>, <Down>, <Ret>, <Enter>, <Del>, <Shift-x>, <Cmd-x> and <Opt-x> are pressed;
// anything else is typed. Everything queued on the main queue runs after each key.
inline void pressKeys(sim::SimPlatform& sim, const QStringList& keys)
{
    for (const QString& k : keys) {
        if (k == QLatin1String("<Esc>"))
            sim.pressKey(VirtualKey::Escape);
        else if (k == QLatin1String("<Up>"))
            sim.pressKey(VirtualKey::UpArrow);
        else if (k == QLatin1String("<Down>"))
            sim.pressKey(VirtualKey::DownArrow);
        else if (k == QLatin1String("<Ret>"))
            sim.pressKey(VirtualKey::Return);
        else if (k == QLatin1String("<Enter>"))
            sim.pressKey(VirtualKey::KeypadEnter);
        else if (k == QLatin1String("<Del>"))
            sim.pressKey(VirtualKey::Delete);
        else if (k.startsWith(QLatin1String("<Shift-")))
            sim.pressKey(usKeyCodeFor(k.mid(7, 1)), EventModifier::Shift);
        else if (k.startsWith(QLatin1String("<Cmd-")))
            sim.pressKey(usKeyCodeFor(k.mid(5, 1)), EventModifier::Command);
        else if (k.startsWith(QLatin1String("<Opt-")))
            sim.pressKey(usKeyCodeFor(k.mid(5, 1)), EventModifier::Option);
        else
            sim.typeText(k);
        sim.runPending();
    }
}

}  // namespace tw::test
