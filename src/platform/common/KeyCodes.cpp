#include "platform/common/KeyCodes.h"

#include "platform/KeyEvent.h"

#include <QKeyEvent>
#include <Qt>
#include <array>

namespace tw::KeyCodes {

namespace {

struct KeyPosition {
    uint32_t virtualKey;
    uint8_t xKey;
    int qtKey;
    const char* plain;  // US layout characters, as Qt reports them on X11
    const char* shifted;
};

// Virtual key code -> X keycode (evdev code + 8) by position on a PC keyboard. The ISO key left
// of 1 (code 10) is the PC key left of 1, and the ISO key beside left Shift (code 50) is the PC
// key there.
constexpr KeyPosition kTable[] = {
    {0, 38, Qt::Key_A, "a", "A"},
    {1, 39, Qt::Key_S, "s", "S"},
    {2, 40, Qt::Key_D, "d", "D"},
    {3, 41, Qt::Key_F, "f", "F"},
    {4, 43, Qt::Key_H, "h", "H"},
    {5, 42, Qt::Key_G, "g", "G"},
    {6, 52, Qt::Key_Z, "z", "Z"},
    {7, 53, Qt::Key_X, "x", "X"},
    {8, 54, Qt::Key_C, "c", "C"},
    {9, 55, Qt::Key_V, "v", "V"},
    {10, 49, Qt::Key_QuoteLeft, "`", "~"},
    {11, 56, Qt::Key_B, "b", "B"},
    {12, 24, Qt::Key_Q, "q", "Q"},
    {13, 25, Qt::Key_W, "w", "W"},
    {14, 26, Qt::Key_E, "e", "E"},
    {15, 27, Qt::Key_R, "r", "R"},
    {16, 29, Qt::Key_Y, "y", "Y"},
    {17, 28, Qt::Key_T, "t", "T"},
    {18, 10, Qt::Key_1, "1", "!"},
    {19, 11, Qt::Key_2, "2", "@"},
    {20, 12, Qt::Key_3, "3", "#"},
    {21, 13, Qt::Key_4, "4", "$"},
    {22, 15, Qt::Key_6, "6", "^"},
    {23, 14, Qt::Key_5, "5", "%"},
    {24, 21, Qt::Key_Equal, "=", "+"},
    {25, 18, Qt::Key_9, "9", "("},
    {26, 16, Qt::Key_7, "7", "&"},
    {27, 20, Qt::Key_Minus, "-", "_"},
    {28, 17, Qt::Key_8, "8", "*"},
    {29, 19, Qt::Key_0, "0", ")"},
    {30, 35, Qt::Key_BracketRight, "]", "}"},
    {31, 32, Qt::Key_O, "o", "O"},
    {32, 30, Qt::Key_U, "u", "U"},
    {33, 34, Qt::Key_BracketLeft, "[", "{"},
    {34, 31, Qt::Key_I, "i", "I"},
    {35, 33, Qt::Key_P, "p", "P"},
    {36, 36, Qt::Key_Return, "\r", "\r"},
    {37, 46, Qt::Key_L, "l", "L"},
    {38, 44, Qt::Key_J, "j", "J"},
    {39, 48, Qt::Key_Apostrophe, "'", "\""},
    {40, 45, Qt::Key_K, "k", "K"},
    {41, 47, Qt::Key_Semicolon, ";", ":"},
    {42, 51, Qt::Key_Backslash, "\\", "|"},
    {43, 59, Qt::Key_Comma, ",", "<"},
    {44, 61, Qt::Key_Slash, "/", "?"},
    {45, 57, Qt::Key_N, "n", "N"},
    {46, 58, Qt::Key_M, "m", "M"},
    {47, 60, Qt::Key_Period, ".", ">"},
    {48, 23, Qt::Key_Tab, "\t", "\t"},
    {49, 65, Qt::Key_Space, " ", " "},
    {50, 94, Qt::Key_Less, "<", ">"},
    {51, 22, Qt::Key_Backspace, "\b", "\b"},
    {53, 9, Qt::Key_Escape, "\x1b", "\x1b"},
    {54, 134, Qt::Key_Super_R, "", ""},
    {55, 133, Qt::Key_Super_L, "", ""},
    {56, 50, Qt::Key_Shift, "", ""},
    {57, 66, Qt::Key_CapsLock, "", ""},
    {58, 64, Qt::Key_Alt, "", ""},
    {59, 37, Qt::Key_Control, "", ""},
    {60, 62, Qt::Key_Shift, "", ""},
    {61, 108, Qt::Key_AltGr, "", ""},
    {62, 105, Qt::Key_Control, "", ""},
    {64, 195, Qt::Key_F17, "", ""},
    {65, 91, Qt::Key_Period, ".", "."},
    {67, 63, Qt::Key_Asterisk, "*", "*"},
    {69, 86, Qt::Key_Plus, "+", "+"},
    {71, 77, Qt::Key_NumLock, "", ""},
    {72, 123, Qt::Key_VolumeUp, "", ""},
    {73, 122, Qt::Key_VolumeDown, "", ""},
    {74, 121, Qt::Key_VolumeMute, "", ""},
    {75, 106, Qt::Key_Slash, "/", "/"},
    {76, 104, Qt::Key_Enter, "\r", "\r"},
    {78, 82, Qt::Key_Minus, "-", "-"},
    {79, 196, Qt::Key_F18, "", ""},
    {80, 197, Qt::Key_F19, "", ""},
    {81, 125, Qt::Key_Equal, "=", "="},
    {82, 90, Qt::Key_0, "0", "0"},
    {83, 87, Qt::Key_1, "1", "1"},
    {84, 88, Qt::Key_2, "2", "2"},
    {85, 89, Qt::Key_3, "3", "3"},
    {86, 83, Qt::Key_4, "4", "4"},
    {87, 84, Qt::Key_5, "5", "5"},
    {88, 85, Qt::Key_6, "6", "6"},
    {89, 79, Qt::Key_7, "7", "7"},
    {90, 198, Qt::Key_F20, "", ""},
    {91, 80, Qt::Key_8, "8", "8"},
    {92, 81, Qt::Key_9, "9", "9"},
    {93, 132, Qt::Key_yen, "", ""},
    {94, 97, Qt::Key_Underscore, "", ""},
    {95, 103, Qt::Key_Comma, "", ""},
    {96, 71, Qt::Key_F5, "", ""},
    {97, 72, Qt::Key_F6, "", ""},
    {98, 73, Qt::Key_F7, "", ""},
    {99, 69, Qt::Key_F3, "", ""},
    {100, 74, Qt::Key_F8, "", ""},
    {101, 75, Qt::Key_F9, "", ""},
    {102, 131, Qt::Key_Eisu_toggle, "", ""},
    {103, 95, Qt::Key_F11, "", ""},
    {104, 130, Qt::Key_Kana_Lock, "", ""},
    {105, 191, Qt::Key_F13, "", ""},
    {106, 194, Qt::Key_F16, "", ""},
    {107, 192, Qt::Key_F14, "", ""},
    {109, 76, Qt::Key_F10, "", ""},
    {110, 135, Qt::Key_Menu, "", ""},
    {111, 96, Qt::Key_F12, "", ""},
    {113, 193, Qt::Key_F15, "", ""},
    {114, 118, Qt::Key_Insert, "", ""},
    {115, 110, Qt::Key_Home, "", ""},
    {116, 112, Qt::Key_PageUp, "", ""},
    {117, 119, Qt::Key_Delete, "\x7f", "\x7f"},
    {118, 70, Qt::Key_F4, "", ""},
    {119, 115, Qt::Key_End, "", ""},
    {120, 68, Qt::Key_F2, "", ""},
    {121, 117, Qt::Key_PageDown, "", ""},
    {122, 67, Qt::Key_F1, "", ""},
    {123, 113, Qt::Key_Left, "", ""},
    {124, 114, Qt::Key_Right, "", ""},
    {125, 116, Qt::Key_Down, "", ""},
    {126, 111, Qt::Key_Up, "", ""},
};

constexpr uint32_t kUnmappedBase = 1000;
constexpr uint8_t kMinXKeycode = 8;

const KeyPosition* byVirtualKey(uint32_t code)
{
    for (const KeyPosition& k : kTable)
        if (k.virtualKey == code)
            return &k;
    return nullptr;
}

const KeyPosition* byXKey(uint8_t code)
{
    for (const KeyPosition& k : kTable)
        if (k.xKey == code)
            return &k;
    return nullptr;
}

}  // namespace

std::optional<uint8_t> xKeycode(uint32_t virtualKeyCode)
{
    if (const KeyPosition* k = byVirtualKey(virtualKeyCode))
        return k->xKey;
    if (virtualKeyCode >= kUnmappedBase + kMinXKeycode && virtualKeyCode <= kUnmappedBase + 255)
        return uint8_t(virtualKeyCode - kUnmappedBase);
    return std::nullopt;
}

uint32_t virtualKeyCode(uint8_t xKeycode)
{
    if (const KeyPosition* k = byXKey(xKeycode))
        return k->virtualKey;
    return kUnmappedBase + xKeycode;
}

int qtKey(uint32_t virtualKeyCode)
{
    if (const KeyPosition* k = byVirtualKey(virtualKeyCode))
        return k->qtKey;
    return Qt::Key_unknown;
}

QString usCharacters(uint32_t virtualKeyCode, bool shift)
{
    const KeyPosition* k = byVirtualKey(virtualKeyCode);
    if (!k)
        return {};
    return QString::fromLatin1(shift ? k->shifted : k->plain);
}

namespace {

bool isKeypadKey(uint32_t code)
{
    switch (code) {
        case 65:
        case 67:
        case 69:
        case 71:
        case 75:
        case 76:
        case 78:
        case 81:
        case 82:
        case 83:
        case 84:
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
        case 91:
        case 92:
            return true;
        default:
            return false;
    }
}

uint64_t flagsOf(Qt::KeyboardModifiers m)
{
    uint64_t flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= EventModifier::Shift;
    if (m & Qt::ControlModifier)
        flags |= EventModifier::Control;
    if (m & Qt::AltModifier)
        flags |= EventModifier::Option;
    if (m & Qt::MetaModifier)
        flags |= EventModifier::Command;
    if (m & Qt::KeypadModifier)
        flags |= EventModifier::NumericPad;
    return flags;
}

}  // namespace

bool isQtModifierKey(int qtKey)
{
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

std::optional<QtKeyPress> fromQtKeyEvent(const QKeyEvent& event)
{
    QtKeyPress press;
    press.modifierFlags = flagsOf(event.modifiers());
    if (event.nativeScanCode() != 0 && event.nativeScanCode() <= 255) {
        press.keyCode = virtualKeyCode(uint8_t(event.nativeScanCode()));
        return press;
    }
    int key = event.key();
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        press.modifierFlags |= EventModifier::Shift;
    }
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    const KeyPosition* other = nullptr;
    for (const KeyPosition& k : kTable) {
        if (k.qtKey != key)
            continue;
        if (isKeypadKey(k.virtualKey) == keypad) {
            press.keyCode = k.virtualKey;
            return press;
        }
        if (!other)
            other = &k;
    }
    if (!other)
        return std::nullopt;
    press.keyCode = other->virtualKey;
    return press;
}

bool isModifierKey(uint32_t virtualKeyCode)
{
    return virtualKeyCode >= 54 && virtualKeyCode <= 63;
}

}  // namespace tw::KeyCodes
