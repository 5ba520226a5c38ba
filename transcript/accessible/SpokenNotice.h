#pragma once

#include <QString>
#include <QWidget>

class QAccessibleInterface;
class QObject;

/// The notification that a screen reader speaks: a child of the transcript
/// box that is never drawn, whose accessible name is the text to be spoken.
/// Screen readers present inserted text only for the object with the focus,
/// and the focus stays in the input line; a notification that is shown they
/// speak wherever the focus is, and leave the focus where it was.
class SpokenNotice final : public QWidget
{
    Q_OBJECT

public:
    SpokenNotice();
    Q_DISABLE_COPY_MOVE(SpokenNotice)

    [[nodiscard]] const QString &text() const { return m_text; }
    /// Sets what is spoken when the notice is next shown; tells nobody.
    void setText(const QString &text) { m_text = text; }

    /// The notice's accessible interface (role Notification), for the factory.
    [[nodiscard]] static QAccessibleInterface *accessibleFor(QObject *object);

private:
    QString m_text;
};
