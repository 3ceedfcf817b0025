#pragma once

#include "platform/dialogpresenter.h"

// The command-line tool's presenter: prints the message on standard error and answers OK (an input
// dialog gets an empty answer: the tool never waits for a person).
class ConsoleDialogPresenter : public DialogPresenter
{
public:
    explicit ConsoleDialogPresenter(const QString &prefix = QString());
    Button present(ShownDialog &dialog) override;

private:
    QString m_prefix;
};
