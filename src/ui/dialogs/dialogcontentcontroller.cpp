/*
 * Gives the dialog contents their shared texts and turns button clicks into signals, once a
 * derived class has handed over its widgets through initWidget.
 */
#include "ui/dialogs/dialogcontentcontroller.h"

#include "platform/localize.h"

#include <QLabel>
#include <QPushButton>

void DialogContentController::setInfoString(const QString &info)
{
    // Kept for a call made before initWidget, which shows the stored text later.
    infoStr = info;
    if (m_info)
        m_info->setText(info);
}

// Null until initWidget has run.
QWidget *DialogContentController::initialFocus() const
{
    return m_ok;
}

void DialogContentController::initWidget(QLabel *info, QPushButton *ok, QPushButton *cancel)
{
    m_info = info;
    m_ok = ok;
    info->setTextFormat(Qt::PlainText);
    info->setText(infoStr);
    ok->setText(Localize::text("btn_OK"));
    ok->setAccessibleName(Localize::text("acc_OK"));
    connect(ok, &QPushButton::clicked, this, &DialogContentController::okClicked);
    // A plain message passes no Cancel button.
    if (cancel) {
        cancel->setText(Localize::text("btn_Cancel"));
        cancel->setAccessibleName(Localize::text("acc_Cancel"));
        connect(cancel, &QPushButton::clicked, this, &DialogContentController::cancelClicked);
    }
}
