#include "ui/functionviewcontroller.h"

FunctionViewController::FunctionViewController(QWidget *parent) : BaseViewController(parent) {}

void FunctionViewController::dealInsSocketEvent(qint64) {}
void FunctionViewController::dealInsSocketDisconnectEvent(qint64) {}
void FunctionViewController::dealCommandFailed(qint64, qint64) {}
