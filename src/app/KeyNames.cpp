#include "app/KeyNames.h"

#include <QHash>
#include <algorithm>

#include "platform/KeyboardLayout.h"

namespace tw {

// Keys are named as PC keyboards label them: editing and arrow keys in words.
QString keyName(uint32_t keyCode)
{
    static const QHash<uint32_t, QString> table = {
        {0, QStringLiteral("A")},           {1, QStringLiteral("S")},         {2, QStringLiteral("D")},
        {3, QStringLiteral("F")},           {4, QStringLiteral("H")},         {5, QStringLiteral("G")},
        {6, QStringLiteral("Z")},           {7, QStringLiteral("X")},         {8, QStringLiteral("C")},
        {9, QStringLiteral("V")},           {10, QStringLiteral("§")},        {11, QStringLiteral("B")},
        {12, QStringLiteral("Q")},          {13, QStringLiteral("W")},        {14, QStringLiteral("E")},
        {15, QStringLiteral("R")},          {16, QStringLiteral("Y")},        {17, QStringLiteral("T")},
        {18, QStringLiteral("1")},          {19, QStringLiteral("2")},        {20, QStringLiteral("3")},
        {21, QStringLiteral("4")},          {22, QStringLiteral("6")},        {23, QStringLiteral("5")},
        {24, QStringLiteral("=")},          {25, QStringLiteral("9")},        {26, QStringLiteral("7")},
        {27, QStringLiteral("-")},          {28, QStringLiteral("8")},        {29, QStringLiteral("0")},
        {30, QStringLiteral("]")},          {31, QStringLiteral("O")},        {32, QStringLiteral("U")},
        {33, QStringLiteral("[")},          {34, QStringLiteral("I")},        {35, QStringLiteral("P")},
        {36, QStringLiteral("Return")},     {37, QStringLiteral("L")},        {38, QStringLiteral("J")},
        {39, QStringLiteral("'")},          {40, QStringLiteral("K")},        {41, QStringLiteral(";")},
        {42, QStringLiteral("\\")},         {43, QStringLiteral(",")},        {44, QStringLiteral("/")},
        {45, QStringLiteral("N")},          {46, QStringLiteral("M")},        {47, QStringLiteral(".")},
        {48, QStringLiteral("Tab")},        {49, QStringLiteral("Space")},    {50, QStringLiteral("`")},
        {51, QStringLiteral("Backspace")},  {53, QStringLiteral("Esc")},      {76, QStringLiteral("Enter")},
        {96, QStringLiteral("F5")},         {97, QStringLiteral("F6")},       {98, QStringLiteral("F7")},
        {99, QStringLiteral("F3")},         {100, QStringLiteral("F8")},      {101, QStringLiteral("F9")},
        {103, QStringLiteral("F11")},       {109, QStringLiteral("F10")},     {111, QStringLiteral("F12")},
        {115, QStringLiteral("Home")},      {116, QStringLiteral("Page Up")}, {117, QStringLiteral("Delete")},
        {118, QStringLiteral("F4")},        {119, QStringLiteral("End")},     {120, QStringLiteral("F2")},
        {121, QStringLiteral("Page Down")}, {122, QStringLiteral("F1")},      {123, QStringLiteral("Left")},
        {124, QStringLiteral("Right")},     {125, QStringLiteral("Down")},    {126, QStringLiteral("Up")},
    };
    const auto it = table.constFind(keyCode);
    if (it != table.constEnd())
        return *it;
    return QStringLiteral("KeyCode %1").arg(keyCode);
}

QString keyName(uint32_t keyCode, const KeyboardLayout* layout)
{
    if (layout) {
        const QString typed = layout->keyText(keyCode);
        const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(),
                                                               [](QChar c) { return c.isPrint() && !c.isSpace(); });
        if (printable) {
            // "a" reads "A", as letter keys are labelled; "ß" stays, its capital is two letters.
            const QString upper = typed.toUpper();
            return upper.size() == typed.size() ? upper : typed;
        }
    }
    return keyName(keyCode);
}

}  // namespace tw
