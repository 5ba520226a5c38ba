#pragma once

#include <QString>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;

/// The codes of keys, as the input line's key-down handler sees them.
namespace KeyCode {
/// Return and keypad Enter alike, whatever modifiers are held.
inline constexpr int Enter = 13;
} // namespace KeyCode

/// The codes of typed characters, as the key-press handler sees them. Enter
/// is key 13 and types character 13; the two are named apart because they
/// are different things that happen to share the number.
namespace CharCode {
/// The character Enter types.
inline constexpr int CarriageReturn = 13;
/// What a key-press handler sets to keep the character out of the box.
inline constexpr int None = 0;
} // namespace CharCode

/// Hands the key presses of a line edit to a key-down and a key-press
/// handler, in that order, as the box gets them.
///
/// keyDown gets KeyCode::Enter for Enter and Qt's key code for other keys.
/// keyPress gets the code of the character a key types and may set it to
/// CharCode::None, which keeps the character out of the box.
///
/// A syllable the input method is still composing when Enter is pressed is
/// committed first, so that it is part of the box's text when keyDown runs.
class InputLineKeys final
{
public:
    struct Handlers
    {
        std::function<void(int keyCode)> keyDown;
        std::function<void(int &charCode)> keyPress;
    };

    InputLineKeys(QLineEdit &box, Handlers handlers);

    /// Follows what the input method composes in the box.
    void inputMethod(const QInputMethodEvent &event);
    /// Returns whether the box must not see the key.
    bool keyPressed(const QKeyEvent &event);

private:
    void commitComposition();

    QLineEdit &m_box;
    const Handlers m_handlers;
    QString m_preedit; // what the input method is composing in the box
};
