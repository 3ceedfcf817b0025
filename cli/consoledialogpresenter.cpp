#include "cli/consoledialogpresenter.h"

#include <cstdio>

ConsoleDialogPresenter::ConsoleDialogPresenter(const QString &prefix) : m_prefix(prefix) {}

DialogPresenter::Button ConsoleDialogPresenter::present(ShownDialog &dialog)
{
    const QByteArray text = (m_prefix + dialog.info()).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    return Button::OK;
}
