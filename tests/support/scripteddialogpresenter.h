#pragma once

#include "platform/dialogpresenter.h"

#include <QList>
#include <QString>

// Answers dialogs from a script and records each one. With the script used up it answers OK with an
// empty input.
class ScriptedDialogPresenter : public DialogPresenter
{
public:
    struct Answer
    {
        Button button = Button::OK;
        QString input;
    };
    struct Shown
    {
        qint64 type;
        QString info;
    };

    void script(const QList<Answer> &answers) { m_answers = answers; }
    QList<Shown> shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

    Button present(ShownDialog &dialog) override
    {
        m_shown.append({dialog.type(), dialog.info()});
        Answer a = m_answers.isEmpty() ? Answer{} : m_answers.takeFirst();
        dialog.setInput(a.input);
        return a.button;
    }

private:
    QList<Answer> m_answers;
    QList<Shown> m_shown;
};
