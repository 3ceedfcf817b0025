#pragma once

#include "ui/baseviewcontroller.h"

// The adjustment screen: brightness, volume and angle.
class ConfigViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit ConfigViewController(QWidget *parent = nullptr);

    void dealLightEvent();
    void dealVolumeEvent();
    void dealAngleEvent();
    void dealLightErrorEvent();
    void dealVolumeErrorEvent();
    void dealAngleErrorEvent();
    // A command of this screen was refused (ReplyError) or not sent (SendFailed).
    void dealCommandFailed(qint64 type, qint64 event);
};
