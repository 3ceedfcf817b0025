#pragma once

#include "core/deviceinfo.h"
#include "core/ssdpinfo.h"
#include "core/wifiinfo.h"
#include "platform/dialogpresenter.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

class DeviceStatus;

// The application-wide state: what the program knows of the device and the connection, a few fixed
// facts, and helpers several layers need. One instance, reached through shareInstance.
//
// Everything runs on the main thread's event loop; the fields that a status record sets are atomic
// (or replaced whole under a lock) all the same, so that a reader on another thread never sees half
// a value.
class Utils
{
public:
    static Utils *shareInstance();

    void InitDefault();
    void setFilePath();

    // --- state ---
    std::atomic<bool> IsDeviceRunning{false};
    bool IsPause = true;
    qint64 playingIndex = -1;
    qint64 ModeType = 0; // 0: the device's own access point, 1: a shared network
    bool IsTryToConnect = false;
    bool isDebug = false; // connect to the fixed address 192.168.2.1
    std::atomic<bool> IsNewDeviceType{false};
    std::atomic<bool> isHaveVersion{false};
    std::atomic<qint64> BaseVersion0{0};
    std::atomic<qint64> BaseVersion1{0};
    std::atomic<qint64> CoreVersion0{0};
    std::atomic<qint64> CoreVersion1{0};

    QString deviceStorage() const;
    void setDeviceStorage(const QString &storage);
    std::shared_ptr<const DeviceStatus> deviceStatus() const;
    void setDeviceStatus(std::shared_ptr<const DeviceStatus> status);

    DeviceInfo deviceInfo;
    QList<SSDPInfo> deviceSearchList;
    QList<WifiInfo> wifiList;
    QString fileListPath;
    std::shared_ptr<ShownDialog> dialogWC;
    QString appName;
    QString version;

    // --- where the device is reached ---
    // A device pinned with --device / --control-port / --file-port takes the place of the address and
    // ports that the model table or a search give. Empty / 0 means not pinned. A search with a pinned
    // device asks that device alone, at pinnedSsdpPort (--ssdp-port).
    QString pinnedDeviceIP;
    quint16 pinnedControlPort = 0;
    quint16 pinnedFilePort = 0;
    quint16 pinnedSsdpPort = 0;
    QString controlHost() const; // the pin, else 192.168.2.1 with isDebug, else deviceInfo.deviceIP
    quint16 controlPort() const; // the pin, else 8000
    QString fileHost() const;    // the pin, else deviceInfo.deviceIP
    quint16 filePort() const;    // the pin, else 8002
    quint16 ssdpPort() const;    // the pin, else 1900: where a pinned device hears a search

    // --- helpers ---
    // The documents folder (Documents::path), "/", the name.
    QString getDocumentPathWithFileName(const QString &name) const;
    // Removes the file, or the link, at the path; a folder is never removed. A failure is ignored.
    void deleteFileWithPath(const QString &path) const;
    // Writes the play-list text atomically; returns whether the file was written.
    bool saveFileListToStorage(const QByteArray &bytes) const;

    static QByteArray shortToByteArray(qint16 value);
    static qint32 byteArrayToInt(const QByteArray &bytes);
    static qint64 byteArrayToLong(const QByteArray &bytes);
    static QString fileSizeToshow(qint64 size);

    // Selects the device model for the name and replaces deviceInfo.
    void initIPAndResolutionWithName(const QString &name);

    QString getWifiName() const;
    void getWifiList();

    // Shows a modal dialog and returns once it is closed. The OK action runs when OK closed it, the
    // Cancel action when Cancel did; without actions the defaults (clickToOK, clickToCancel) clear
    // dialogWC. While the dialog is up, dialogWC is the dialog.
    using DialogAction = std::function<void()>;
    // `input` says what an input dialog's field is for (its name, whether it hides what is typed).
    void showDialogWithType(qint64 type, const QString &info, DialogAction okAction = {},
                            DialogAction cancelAction = {}, const DialogInput &input = {});
    // The same for an input dialog whose OK action takes what was typed: the text goes with the
    // answer, so no action has to find out which dialog it belongs to.
    using InputAction = std::function<void(const QString &input)>;
    void showDialogWithType(qint64 type, const QString &info, InputAction okAction, DialogAction cancelAction,
                            const DialogInput &input = {});
    void clickToOK();
    void clickToCancel();
    // The presenter that shows dialogs; without one a dialog is logged and answered with Cancel.
    void setDialogPresenter(DialogPresenter *presenter);
    DialogPresenter *dialogPresenter() const;

    // Copies the status record, lets `change` edit the copy and puts the copy in its place, so that
    // whoever holds the old record keeps a record that never changes under it. Does nothing while
    // there is no record. (A template only so that this layer needs no more than the record's name.)
    template <typename Status = DeviceStatus>
    void changeDeviceStatus(const std::type_identity_t<std::function<void(Status &)>> &change);

private:
    Utils();
    // Shows `dialog` (as dialogWC) and returns the button that closed it.
    DialogPresenter::Button present(const std::shared_ptr<ShownDialog> &dialog);
    Utils(const Utils &) = delete;
    Utils &operator=(const Utils &) = delete;

    mutable QMutex m_statusMutex;
    QString m_deviceStorage;
    std::shared_ptr<const DeviceStatus> m_deviceStatus;
    DialogPresenter *m_presenter = nullptr;
};

template <typename Status>
void Utils::changeDeviceStatus(const std::type_identity_t<std::function<void(Status &)>> &change)
{
    std::shared_ptr<const Status> current = deviceStatus();
    if (!current)
        return;
    auto changed = std::make_shared<Status>(*current);
    change(*changed);
    QMutexLocker lock(&m_statusMutex);
    // A record that arrived meanwhile is newer than the one changed here: it stays.
    if (m_deviceStatus == current)
        m_deviceStatus = std::move(changed);
}
