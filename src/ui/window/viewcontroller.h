#pragma once

#include "control/commandrouter.h"
#include "control/controlsocket.h"
#include "control/devicesettings.h"
#include "discovery/connectattempt.h"
#include "ui/window/baseviewcontroller.h"
#include "upload/filesocket.h"
#include "upload/uploadjob.h"

#include <QIcon>
#include <QWidget>

#include <memory>

namespace Ui {
class ViewController;
}

class ConnectViewController;
class ShowPlaylistViewController;
class ConfigViewController;
class FunctionViewController;
class QStackedLayout;
class QPushButton;

// The four content screens of the main window.
enum ContentViewType : qint64 {
    ContentConnect = 100,
    ContentPlayList = 101,
    ContentFunction = 102,
    ContentConfiguration = 103,
};

// The main window's content: the status fields, the menu, the playback bar and the content area
// where one of the four screens is shown. It is the delegate of both clients: a report is read at
// once and its reaction posted on the main queue, never run inside the report.
class ViewController : public QWidget, public controlSocketDelegate, public FileSocketDelegate, public BaseViewDelegate
{
    Q_OBJECT
public:
    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    // --- set-up ---
    void viewDidLoad();
    void initData();
    void initSocket();
    void initViewController();
    void initUI();
    void hideUnsupportViews();

    // --- screens ---
    void switchToViewController(qint64 type);
    void setViewWithConnectStatus(bool connected);
    qint64 currentContentViewType = 0;

    // --- control events ---
    void delegateOfControlSocket(qint64 event) override;
    // A command was refused by the device (ReplyError) or could not be sent (SendFailed).
    void dealCommandFailedWithType(qint64 type, qint64 event);

    // --- file events ---
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &data, qint64 type) override;
    void getProgressOfFile(float progress) override;
    void fileJobStarted(qint64 fileCount) override;
    void fileStarted(qint64 index, qint64 count, const QString &name) override;
    void transcodeProgress(qint64 index, double fraction) override;
    void fileJobEnded(const FileJobSummary &summary) override;

    // --- messages from the screens ---
    void delegateOfInfo(const QString &info) override;

    // --- playback and power ---
    void clickPowerBtn();
    void clickPlayVideoBtn();
    void clickLastVideoBtn();
    void clickNextVideoBtn();
    // Plays the row before (-1) or after (+1) the one playing.
    void stepPlayingRow(int step);
    void ensurePwdDialog();
    void okAction(const QString &text);
    void clickToCancel();

    ConnectViewController *connectViewController = nullptr;
    ShowPlaylistViewController *showPlaylistViewController = nullptr;
    ConfigViewController *configViewController = nullptr;
    FunctionViewController *functionViewController = nullptr;

    Utils *utils = nullptr;
    controlSocket *insSocket = nullptr;
    FileSocket *fileSocket = nullptr;

    // The device's settings that the adjustment and function screens draw and change.
    DeviceSettings *settings() const { return m_settings; }

private:
    void reactToControlEvent(qint64 event, qint64 commandInFlight, bool tryingAtReport);
    void dealDisconnected(qint64 commandInFlight, bool tryingAtReport);
    // How the connect attempt ended: the play-list screen, or what went wrong.
    void attemptEnded(ConnectAttempt::Ending how);
    void dealStatusReceived();
    void showPlayListAfterConnecting();
    void setMessage(const QString &key);
    void setPowerImage(bool on);
    void setPlayImage(bool playing);
    void selectPlayingRow();
    void updateMenuChecks();
    static void focusFirstControl(QWidget *screen);
    void reactToListSend(qint64 type, const QString &listMessage, const QString &reason);
    void fileClientReported();
    void connectUploadJob();
    void drawUploadProgress(const UploadProgress &progress);
    void uploadFileEnded(const UploadFileEnd &end);
    void uploadJobFinished(const FileJobSummary &summary);
    void setMessageWithReason(const QString &key, const QString &reason);
    // A command the device answered with another command's reply: say so, and read the status again.
    void commandNotConfirmed(qint64 type);
    void readStatusIfPending();

    QStackedLayout *m_contentStack = nullptr;
    DeviceSettings *m_settings = nullptr;
    // The connection attempt that the connect screen starts and the control events end.
    ConnectAttempt *m_attempt = nullptr;
    // Who hears how a command ended: the settings, and the play-list screen for its own.
    CommandRouter m_router;
    // The upload job as the person follows it: which file of how many, how far (at most once per
    // frame, so a fast upload never waits for the window), how each file and the job ended.
    UploadJob *m_uploadJob = nullptr;
    QString m_modeChangeMessage; // shown again once the channel has closed after a mode change
    // A reply did not confirm its command: what the device did is unknown until the next status.
    bool m_statusPending = false;
    std::unique_ptr<Ui::ViewController> m_ui;
};
