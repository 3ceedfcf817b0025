/*
 * Creates the layout of a plain message, with no Cancel button for the base to connect.
 */
#include "ui/dialogs/dialoginfoviewcontroller.h"

#include "ui_DialogInfoViewController.h"

DialogInfoViewController::DialogInfoViewController(QWidget *parent)
    : DialogContentController(parent), m_ui(std::make_unique<Ui::DialogInfoViewController>())
{
    m_ui->setupUi(this);
    initWidget(m_ui->info, m_ui->btnOK, nullptr);
}

// Must stay in this file, where the Ui type that unique_ptr deletes is complete.
DialogInfoViewController::~DialogInfoViewController() = default;
