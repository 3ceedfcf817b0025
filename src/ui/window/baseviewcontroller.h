#pragma once

#include "control/controlsocket.h"
#include "control/devicesettings.h"

#include <QString>
#include <QWidget>

class Utils;
class FileSocket;

// How a screen hands a one-line message to the main window.
class BaseViewDelegate
{
public:
    virtual ~BaseViewDelegate() = default;
    virtual void delegateOfInfo(const QString &info) { Q_UNUSED(info); }
};

// The common base of the four content screens. A screen's widgets are built when it is made (at
// start-up), so no reaction can ever reach a widget that does not exist; what a screen does when it
// is shown for the first time (viewDidLoad: initData, initUI) still runs at that first showing, and
// every showing runs viewWillAppear.
class BaseViewController : public QWidget
{
    Q_OBJECT
public:
    explicit BaseViewController(QWidget *parent = nullptr);

    // The main window calls appear each time it puts the screen into its content area, and
    // disappear when it takes it out again.
    void appear();
    void disappear() { m_showing = false; }
    bool isViewLoaded() const { return m_loaded; }
    // Whether the screen is the one the window shows now.
    bool isShowing() const { return m_showing; }

    virtual void viewDidLoad();
    virtual void viewWillAppear();
    virtual void initData();
    virtual void initSocket();
    virtual void initUI() {}
    virtual void dealInsSocketEvent(qint64 event) { Q_UNUSED(event); }
    virtual void dealInsSocketDisconnectEvent(qint64 type) { Q_UNUSED(type); }
    void dealInfo(const QString &info);
    // A command that was not sent, said as the screens say it: not connected, the
    // "tip_NetworkDisconnect" dialog; another command in flight, "tip_WaitForOperation" on the
    // window's operation line. True when it was one of those.
    bool refused(SendResult result);
    bool refused(DeviceSettings::Answer answer);
    // The guard before an action that needs the channel: true, and said, when it is not connected.
    bool refusedDisconnected();

    Utils *utils = nullptr;
    controlSocket *insSocket = nullptr;
    FileSocket *fileSocket = nullptr;
    BaseViewDelegate *delegate = nullptr;

private:
    bool m_loaded = false;
    bool m_showing = false;
};
