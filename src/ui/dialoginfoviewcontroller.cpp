/*
 * Builds a plain message's layout; the nullptr tells the base there is no Cancel.
 */
#include "ui/dialoginfoviewcontroller.h"

DialogInfoViewController::DialogInfoViewController(QWidget *parent) : DialogContentController(parent)
{
    ui.setupUi(this);
    initWidget(ui.info, ui.btnOK, nullptr);
}
