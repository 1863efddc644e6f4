#include "linux/hotkeys/X11KeyTable.h"

#include "core/model/hotkeys/HotkeySignature.h"

#include <array>
#include <utility>

namespace sovri {

namespace {

// X key code, stored key code. X codes are the kernel's input codes plus 8.
constexpr std::pair<quint8, qint64> keys[] = {
    {9, 53},    // Escape
    {10, 18},   {11, 19},   {12, 20},  {13, 21},  {14, 23},  {15, 22},  {16, 26},  {17, 28},  {18, 25},
    {19, 29},   // 1 … 0
    {20, 27},   // minus
    {21, 24},   // equal
    {22, 51},   // BackSpace
    {23, 48},   // Tab
    {24, 12},   {25, 13},   {26, 14},  {27, 15},  {28, 17},  {29, 16},  {30, 32},  {31, 34},  {32, 31},
    {33, 35},   // Q … P
    {34, 33},   // bracketleft
    {35, 30},   // bracketright
    {36, 36},   // Return
    {37, 59},   // Control_L
    {38, 0},    {39, 1},    {40, 2},   {41, 3},   {42, 5},   {43, 4},   {44, 38},  {45, 40},  {46, 37},  // A … L
    {47, 41},   // semicolon
    {48, 39},   // apostrophe
    {49, 50},   // grave
    {50, 56},   // Shift_L
    {51, 42},   // backslash
    {52, 6},    {53, 7},    {54, 8},   {55, 9},   {56, 11},  {57, 45},  {58, 46},  // Z … M
    {59, 43},   // comma
    {60, 47},   // period
    {61, 44},   // slash
    {62, 60},   // Shift_R
    {63, 67},   // KP_Multiply
    {64, 58},   // Alt_L
    {65, 49},   // space
    {66, 57},   // Caps_Lock
    {67, 122},  {68, 120},  {69, 99},  {70, 118}, {71, 96},  {72, 97},  {73, 98},  {74, 100}, {75, 101},
    {76, 109},  // F1 … F10
    {77, 71},   // Num_Lock (the keypad's Clear position); a lock key, which the recorder refuses
    {79, 89},   {80, 91},   {81, 92},  // KP_7 … KP_9
    {82, 78},   // KP_Subtract
    {83, 86},   {84, 87},   {85, 88},  // KP_4 … KP_6
    {86, 69},   // KP_Add
    {87, 83},   {88, 84},   {89, 85},  {90, 82},  // KP_1 … KP_3, KP_0
    {91, 65},   // KP_Decimal
    {94, 10},   // the key beside left Shift on ISO keyboards
    {95, 103},  // F11
    {96, 111},  // F12
    {104, 76},  // KP_Enter
    {105, 62},  // Control_R
    {106, 75},  // KP_Divide
    {108, 61},  // Alt_R or ISO_Level3_Shift
    {110, 115}, // Home
    {111, 126}, // Up
    {112, 116}, // Prior
    {113, 123}, // Left
    {114, 124}, // Right
    {115, 119}, // End
    {116, 125}, // Down
    {117, 121}, // Next
    {118, 114}, // Insert (Help)
    {119, 117}, // Delete
    {121, 74},  // mute
    {122, 73},  // volume down
    {123, 72},  // volume up
    {125, 81},  // KP_Equal
    {133, 55},  // Super_L
    {134, 54},  // Super_R
    {191, 105}, {192, 107}, {193, 113}, {194, 106}, {195, 64},  {196, 79},  {197, 80},  {198, 90},  // F13 … F20
};

constexpr std::array<qint64, 256> forward = [] {
    std::array<qint64, 256> table{};
    for (std::size_t x = 0; x < table.size(); ++x)
        table[x] = X11KeyTable::unmappedBase + qint64(x);
    for (const auto& [x, stored] : keys)
        table[x] = stored;
    return table;
}();

struct StateBit {
    quint16 xMask;
    quint64 flag;
};
constexpr StateBit stateBits[] = {
    {1 << 0, ModifierFlag::shift},    // ShiftMask
    {1 << 2, ModifierFlag::control},  // ControlMask
    {1 << 3, ModifierFlag::option},   // Mod1Mask
    {1 << 6, ModifierFlag::command},  // Mod4Mask
};

}  // namespace

qint64 X11KeyTable::keyCode(quint8 xKeycode) { return forward[xKeycode]; }

std::optional<quint8> X11KeyTable::xKeycode(qint64 keyCode)
{
    if (keyCode >= unmappedBase && keyCode < unmappedBase + 256)
        return quint8(keyCode - unmappedBase);
    for (const auto& [x, stored] : keys) {
        if (stored == keyCode)
            return x;
    }
    return std::nullopt;
}

std::optional<quint64> X11KeyTable::modifierFlag(quint8 xKeycode)
{
    return modifierFlagForKeyCode(keyCode(xKeycode));
}

qint64 X11KeyTable::modifierKeyCode(quint64 flag)
{
    if (flag == ModifierFlag::shift)
        return 56;
    if (flag == ModifierFlag::control)
        return 59;
    if (flag == ModifierFlag::option)
        return 58;
    return 55;
}

quint64 X11KeyTable::flags(unsigned int xState)
{
    quint64 result = 0;
    for (const StateBit& bit : stateBits) {
        if (xState & bit.xMask)
            result |= bit.flag;
    }
    return result;
}

std::optional<quint16> X11KeyTable::xState(quint64 flags)
{
    if (flags & ModifierFlag::function)
        return std::nullopt;
    quint16 result = 0;
    for (const StateBit& bit : stateBits) {
        if (flags & bit.flag)
            result |= bit.xMask;
    }
    return result;
}

}  // namespace sovri
