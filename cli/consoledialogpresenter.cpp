#include "cli/consoledialogpresenter.h"

#include "platform/printabletext.h"

#include <cstdio>

ConsoleDialogPresenter::ConsoleDialogPresenter(const QString &prefix) : m_prefix(prefix) {}

DialogPresenter::Button ConsoleDialogPresenter::present(ShownDialog &dialog)
{
    // A dialog's text may name a file or a device: its control characters are escaped, as in every
    // other line the tool prints.
    const QByteArray text = (m_prefix + printableText(dialog.info())).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    return Button::OK;
}
