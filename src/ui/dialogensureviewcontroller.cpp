/*
 * Builds a confirmation's layout and hands its message and both buttons to the base.
 */
#include "ui/dialogensureviewcontroller.h"

DialogEnsureViewController::DialogEnsureViewController(QWidget *parent) : DialogContentController(parent)
{
    ui.setupUi(this);
    initWidget(ui.info, ui.btnOK, ui.btnCancel);
}
