#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QInputMethodEvent;
class QWidget;

/// Keeps the input method's late second copy of a composition out of the
/// window's text fields.
///
/// When the focus leaves a box while a syllable is being composed (the box
/// is disabled, a button is pressed), Qt commits the syllable into the box
/// itself and then resets the input method. The input method may answer the
/// reset by committing the same syllable once more, a moment later, to
/// whatever has the focus by then: the host field, or the box again. ibus
/// does under Qt 6.4 (under Qt 6.8, whose ibus input context tells ibus that
/// it commits a composition itself, it sends none); fcitx5 5.1 with Qt 6.8
/// does as the window goes offline (5.0 with Qt 6.4 sent none). That copy is
/// dropped here. The box keeps the syllable, as it keeps any line that could
/// not be sent.
///
/// Only a copy that matches exactly is dropped, only within a short time
/// after the focus left, only once, and only while nothing has been typed
/// in any of the fields since (a key, or a composition: a Korean input
/// method shows what is typed as a composition before it commits it).
class CompositionEchoGuard final : public QObject
{
    Q_OBJECT

public:
    /// Long enough for a loaded machine's round trip to ibus and back.
    static constexpr std::chrono::milliseconds DefaultWindow{2000};

    /// otherFields: the window's other text fields that the copy may reach;
    /// the guard filters their events itself. The box's events it gets from
    /// the box's own filter, through boxEvent().
    explicit CompositionEchoGuard(const QList<QWidget *> &otherFields,
                                  std::chrono::milliseconds window = DefaultWindow);

    /// Returns whether the box must not see the event: the copy. It takes no
    /// key, so it must see every key the box gets.
    bool boxEvent(const QEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool fieldEvent(const QEvent &event, bool inBox);
    bool isEcho(const QInputMethodEvent &event) const;
    void followBox(const QInputMethodEvent &event);

    const std::chrono::milliseconds m_window;
    QString m_preedit;       // what is being composed in the box
    QString m_justCommitted; // the box's last composition, if nothing came after its commit
    QString m_echo;          // the copy still to come; empty when none is expected
    QDeadlineTimer m_echoDeadline;
};
