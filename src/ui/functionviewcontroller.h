#pragma once

#include "ui/baseviewcontroller.h"

// The function screen: the on/off timer, bluetooth, auto-start, the breath lamp, the network mode.
class FunctionViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit FunctionViewController(QWidget *parent = nullptr);

    void dealInsSocketEvent(qint64 event) override;
    void dealInsSocketDisconnectEvent(qint64 type) override;
    // A command of this screen was refused (ReplyError) or not sent (SendFailed).
    void dealCommandFailed(qint64 type, qint64 event);
};
