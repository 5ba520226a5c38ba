#include "InputLimitNotice.h"

#include <QLineEdit>

#include <utility>

using namespace Qt::StringLiterals;

InputLimitNotice::InputLimitNotice(QLineEdit &txtInput, Tell tell, std::chrono::milliseconds shownFor)
    : QLabel(txtInput.parentWidget())
    , m_txtInput(txtInput)
    , m_tell(std::move(tell))
{
    setObjectName(u"inputLimitNotice"_s);
    // Drawn as a tooltip is, so that it reads as a passing remark about the
    // line rather than as part of the transcript it overlaps.
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMargin(2);
    setFocusPolicy(Qt::NoFocus);
    hide();

    m_hide.setSingleShot(true);
    m_hide.setInterval(shownFor);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
    connect(&txtInput, &QLineEdit::inputRejected, this, &InputLimitNotice::refused);
}

QString InputLimitNotice::wordsFor(int maxLength)
{
    return u"%1자까지만 보낼 수 있습니다"_s.arg(maxLength);
}

void InputLimitNotice::refused()
{
    const QString words = wordsFor(m_txtInput.maxLength());
    // Each key held down at the cap refuses again: the notice stays up for
    // as long as that goes on, and is told once.
    const bool told = isVisible() && text() == words;
    setText(words);
    setAccessibleName(words);
    place();
    show();
    raise();
    m_hide.start();
    if (!told && m_tell)
        m_tell(words);
}

// Right-aligned with the line, standing on its upper edge.
void InputLimitNotice::place()
{
    adjustSize();
    const QRect line = m_txtInput.geometry();
    move(line.right() + 1 - width(), line.top() - height());
}
