#include "InputLineKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

InputLineKeys::InputLineKeys(QLineEdit &box, Handlers handlers)
    : m_box(box)
    , m_handlers(std::move(handlers))
{
}

void InputLineKeys::inputMethod(const QInputMethodEvent &event)
{
    // Each event replaces the whole composition the box shows.
    m_preedit = event.preeditString();
}

bool InputLineKeys::keyPressed(const QKeyEvent &event)
{
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    if (enter)
        commitComposition();
    m_handlers.keyDown(enter ? KeyCode::Enter : event.key());

    if (!enter && event.text().size() != 1)
        return false; // no character, or one the box takes as it is
    int charCode = enter ? CharCode::CarriageReturn : event.text().front().unicode();
    m_handlers.keyPress(charCode);
    return charCode == CharCode::None;
}

void InputLineKeys::commitComposition()
{
    if (m_preedit.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    // An input context that has no commit of its own leaves the syllable
    // pending; then the box takes it as typed, and the input method lets go.
    if (!m_preedit.isEmpty()) {
        QInputMethodEvent commit;
        commit.setCommitString(std::exchange(m_preedit, {}));
        QCoreApplication::sendEvent(&m_box, &commit);
        QGuiApplication::inputMethod()->reset();
    }
}
