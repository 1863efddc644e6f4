#pragma once

#include <QString>

#include <optional>

namespace sovri {

// One input of the recorder: detection on or off, or a key event in the stored key space.
struct ShortcutRecorderInput {
    enum class Kind { start, stop, flagsChanged, keyDown, keyUp };

    Kind kind = Kind::start;
    qint64 keyCode = 0;
    // The modifier keys held after the event (masking is the recorder's).
    quint64 modifiers = 0;
    // keyDown only: the key's display name.
    std::optional<QString> keyName;

    static ShortcutRecorderInput start() { return {Kind::start, 0, 0, std::nullopt}; }
    static ShortcutRecorderInput stop() { return {Kind::stop, 0, 0, std::nullopt}; }
    static ShortcutRecorderInput flagsChanged(qint64 keyCode, quint64 modifiers)
    {
        return {Kind::flagsChanged, keyCode, modifiers, std::nullopt};
    }
    static ShortcutRecorderInput keyDown(qint64 keyCode, quint64 modifiers, std::optional<QString> keyName)
    {
        return {Kind::keyDown, keyCode, modifiers, std::move(keyName)};
    }
    static ShortcutRecorderInput keyUp(qint64 keyCode, quint64 modifiers)
    {
        return {Kind::keyUp, keyCode, modifiers, std::nullopt};
    }
};

}  // namespace sovri
