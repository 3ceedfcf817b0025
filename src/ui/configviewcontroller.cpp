#include "ui/configviewcontroller.h"

ConfigViewController::ConfigViewController(QWidget *parent) : BaseViewController(parent) {}

void ConfigViewController::dealLightEvent() {}
void ConfigViewController::dealVolumeEvent() {}
void ConfigViewController::dealAngleEvent() {}
void ConfigViewController::dealLightErrorEvent() {}
void ConfigViewController::dealVolumeErrorEvent() {}
void ConfigViewController::dealAngleErrorEvent() {}
void ConfigViewController::dealCommandFailed(qint64, qint64) {}
