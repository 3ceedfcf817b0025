/*
 * Creates the layout of a confirmation and leaves texts and signals to the base.
 */
#include "ui/dialogs/dialogensureviewcontroller.h"

#include "ui_DialogEnsureViewController.h"

DialogEnsureViewController::DialogEnsureViewController(QWidget *parent)
    : DialogContentController(parent), m_ui(std::make_unique<Ui::DialogEnsureViewController>())
{
    m_ui->setupUi(this);
    initWidget(m_ui->info, m_ui->btnOK, m_ui->btnCancel);
}

// Defined where the Ui type is complete, as unique_ptr needs for deleting it.
DialogEnsureViewController::~DialogEnsureViewController() = default;
