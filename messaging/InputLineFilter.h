#pragma once

#include "CompositionEchoGuard.h"
#include "InputLineKeys.h"
#include "TranscriptCopyKey.h"
#include "TranscriptScrollKeys.h"

#include <QList>
#include <QObject>

#include <chrono>

class QKeyEvent;
class QLineEdit;
class QWidget;
class TranscriptView;

/// The input line's one event filter: everything that acts on the line's
/// events sees them here, in an order that each relies on.
///
/// 1. CompositionEchoGuard, which drops the input method's late copy of a
///    composition. It takes no key, so it sees every key, Enter and the copy
///    key among them, and knows that something was typed.
/// 2. The keys, each seeing a key press only if those before it let it go on
///    to the box:
///    - InputLineKeys, the line's own key-down and key-press handlers, which
///      see every key and take Enter;
///    - TranscriptCopyKey, which takes the copy key while the transcript has
///      the only selection;
///    - TranscriptScrollKeys, which takes the keys that scroll the transcript.
class InputLineFilter final : public QObject
{
    Q_OBJECT

public:
    /// Owned by txtInput. echoFields: the window's other text fields, which
    /// the input method's late copy may reach too.
    InputLineFilter(QLineEdit &txtInput, TranscriptView &txtDisplay, const QList<QWidget *> &echoFields,
                    InputLineKeys::Handlers handlers,
                    std::chrono::milliseconds echoWindow = CompositionEchoGuard::DefaultWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyPressed(const QKeyEvent &event);

    const QLineEdit &m_txtInput;
    CompositionEchoGuard m_echoGuard;
    InputLineKeys m_keys;
    TranscriptCopyKey m_copyKey;
    TranscriptScrollKeys m_scrollKeys;
};
