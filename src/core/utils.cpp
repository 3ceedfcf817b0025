/*
 * Holds the state the program shares about the device and the helpers around it: hosts and ports,
 * the play-list file, size texts, Wi-Fi names and modal dialogs. It all hangs off one object, made
 * on first use. Pinned values win over deviceInfo, which initIPAndResolutionWithName replaces as a
 * whole. The storage text and the status record are read and written under m_statusMutex. A dialog
 * passes through present, which blocks until it is answered, and then showDialogWithType runs the
 * matching action.
 */
#include "core/utils.h"

#include "core/byteorder.h"
#include "platform/documents.h"
#include "platform/log.h"
#include "platform/mainqueue.h"
#include "platform/wifiinterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <mutex>

Utils::Utils() = default;

Utils *Utils::shareInstance()
{
    static std::once_flag once;
    static Utils *instance = nullptr;
    // call_once lets one thread build the object while others wait for it. It is never deleted, so
    // the pointer stays valid until the process ends.
    std::call_once(once, [] { instance = new Utils; });
    return instance;
}

// Resets only the fields named here; the pins, deviceInfo, the status record and the presenter
// keep their values. It also sets fileListPath, without which saveFileListToStorage returns false.
void Utils::InitDefault()
{
    deviceSearchList.clear();
    wifiList.clear();
    IsDeviceRunning = false;
    IsPause = true;
    playingIndex = -1;
    ModeType = 0;
    appName = QStringLiteral("Veltrane");
    version = QStringLiteral("V1.4");
    setFilePath();
}

void Utils::setFilePath()
{
    fileListPath = QStringLiteral("%1/playlist.txt").arg(Documents::path());
}

QString Utils::deviceStorage() const
{
    QMutexLocker lock(&m_statusMutex);
    return m_deviceStorage;
}

void Utils::setDeviceStorage(const QString &storage)
{
    QMutexLocker lock(&m_statusMutex);
    m_deviceStorage = storage;
}

std::shared_ptr<const DeviceStatus> Utils::deviceStatus() const
{
    // The caller gets its own reference, so the record it reads stays alive after setDeviceStatus
    // has put another in its place.
    QMutexLocker lock(&m_statusMutex);
    return m_deviceStatus;
}

void Utils::setDeviceStatus(std::shared_ptr<const DeviceStatus> status)
{
    QMutexLocker lock(&m_statusMutex);
    m_deviceStatus = std::move(status);
}

QString Utils::controlHost() const
{
    // The pin comes first, so it wins even with isDebug set.
    if (!pinnedDeviceIP.isEmpty())
        return pinnedDeviceIP;
    if (isDebug)
        return QStringLiteral("192.168.2.1");
    return deviceInfo.deviceIP;
}

quint16 Utils::controlPort() const
{
    return pinnedControlPort ? pinnedControlPort : quint16(8000);
}

QString Utils::fileHost() const
{
    return pinnedDeviceIP.isEmpty() ? deviceInfo.deviceIP : pinnedDeviceIP;
}

quint16 Utils::filePort() const
{
    return pinnedFilePort ? pinnedFilePort : quint16(8002);
}

quint16 Utils::ssdpPort() const
{
    return pinnedSsdpPort ? pinnedSsdpPort : quint16(1900);
}

QString Utils::getDocumentPathWithFileName(const QString &name) const
{
    return QStringLiteral("%1/%2").arg(Documents::path(), name);
}

void Utils::deleteFileWithPath(const QString &path) const
{
    if (path.isEmpty())
        return;
    // Only a file (or a link, never what it points to): whatever else sits at the path, a folder
    // above all, may be someone's and stays.
    const QFileInfo info(path);
    // The link test is needed because isFile follows links: it is false for a link to a folder or
    // to nothing, yet such a link is to be removed as well.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.exists())
        Log::line(QStringLiteral("%1 is not a file and is not removed").arg(path));
}

bool Utils::saveFileListToStorage(const QByteArray &bytes) const
{
    Log::line(QStringLiteral("存储地址:%1").arg(fileListPath));
    if (fileListPath.isEmpty())
        return false;
    // The bytes go to a temporary file that takes the place of the list only at commit, so a
    // failure before that leaves the earlier list whole.
    QSaveFile file(fileListPath);
    bool ok = file.open(QIODevice::WriteOnly);
    // The names on the device's list are the person's business: theirs alone to read, also when
    // an earlier copy was readable by others.
    if (ok)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A short write counts as a failure; otherwise a cut-off list could replace a complete one.
    if (ok)
        ok = file.write(bytes) == bytes.size();
    // After a failure the temporary file is discarded, and the comma expression makes the result
    // false. The result of commit counts too, since the final replacement can fail.
    ok = ok ? file.commit() : (file.cancelWriting(), false);
    Log::line(QStringLiteral("存储目录到本地"));
    return ok;
}

QByteArray Utils::shortToByteArray(qint16 value)
{
    return ByteOrder::toBigEndian<qint16>(value);
}

qint32 Utils::byteArrayToInt(const QByteArray &bytes)
{
    return ByteOrder::fromBigEndian<qint32>(bytes);
}

qint64 Utils::byteArrayToLong(const QByteArray &bytes)
{
    return ByteOrder::fromBigEndian<qint64>(bytes);
}

QString Utils::fileSizeToshow(qint64 size)
{
    // Single precision, one multiplication by 1/1024 per step: the same figures the device's own
    // tools show.
    float value = float(size);
    const char *unit = "B";
    constexpr float k = 1.0f / 1024.0f;
    // The unit is chosen from the whole number, not from the rounded float, so the borders are
    // exact: 1536 gives "1.50K", and 1048575, one byte short of M, gives "1024.00K". A negative
    // size passes none of the tests and stays in B.
    if (size >= 1073741824) {
        value = value * k * k * k;
        unit = "G";
    } else if (size >= 1048576) {
        value = value * k * k;
        unit = "M";
    } else if (size >= 1024) {
        value = value * k;
        unit = "K";
    }
    return QString::asprintf("%.2f%s", double(value), unit);
}

void Utils::initIPAndResolutionWithName(const QString &name)
{
    // The whole object is replaced, so an address set earlier with setDeviceIP is lost; one that
    // must survive has to be set again afterwards.
    deviceInfo = DeviceInfo::fromDeviceName(name);
}

QString Utils::getWifiName() const
{
    const auto wifi = WifiInterface::defaultInterface();
    if (!wifi)
        return QString();
    Log::line(QStringLiteral("BSD if name: %1").arg(wifi->interfaceName()));
    return wifi->ssid();
}

void Utils::getWifiList()
{
    const auto wifi = WifiInterface::defaultInterface();
    // Cleared before the interface is tested, so without Wi-Fi the list is empty and does not show
    // the previous names.
    wifiList.clear();
    if (!wifi)
        return;
    Log::line(QStringLiteral("SSID: %1").arg(wifi->ssid()));
    const QList<QString> names = wifi->cachedScanResults();
    for (const QString &name : names) {
        // Empty names are skipped, but repeated ones stay; DeviceInfo::displayNetworks is what
        // drops duplicates.
        if (!name.isEmpty())
            wifiList.append(WifiInfo(name, QString()));
    }
}

DialogPresenter::Button Utils::present(const std::shared_ptr<ShownDialog> &dialog)
{
    // Set before the presenter is tested, so dialogWC holds the dialog even when it is only logged
    // and answered with Cancel.
    dialogWC = dialog;
    if (!m_presenter) {
        Log::line(QStringLiteral("dialog: %1").arg(dialog->info()));
        return DialogPresenter::Button::Cancel;
    }
    // The person answers this dialog first: no reaction may open another one on top of it.
    const MainQueueHold hold;
    // The hold lasts until this function returns, so it is over before showDialogWithType runs the
    // chosen action, which may itself open a dialog.
    return m_presenter->present(*dialog);
}

void Utils::showDialogWithType(qint64 type, const QString &info, DialogAction okAction, DialogAction cancelAction,
                               const DialogInput &input)
{
    // A missing action is replaced up front, so the calls below need no test. An action that is
    // passed in takes the place of the clearing: dialogWC then keeps the dialog until something
    // resets it or the next dialog replaces it.
    if (!okAction)
        okAction = [this] { clickToOK(); };
    if (!cancelAction)
        cancelAction = [this] { clickToCancel(); };
    if (present(std::make_shared<ShownDialog>(type, info, input)) == DialogPresenter::Button::OK)
        okAction();
    else
        cancelAction();
}

void Utils::showDialogWithType(qint64 type, const QString &info, InputAction okAction, DialogAction cancelAction,
                               const DialogInput &input)
{
    // This local reference keeps the dialog alive after it closes, so the typed text comes from
    // this very dialog even if dialogWC has changed meanwhile.
    const auto dialog = std::make_shared<ShownDialog>(type, info, input);
    if (present(dialog) == DialogPresenter::Button::OK) {
        if (okAction)
            okAction(dialog->getInput());
        else
            clickToOK();
    } else if (cancelAction) {
        cancelAction();
    } else {
        clickToCancel();
    }
}

void Utils::clickToOK()
{
    dialogWC.reset();
}

void Utils::clickToCancel()
{
    dialogWC.reset();
}

void Utils::setDialogPresenter(DialogPresenter *presenter)
{
    // Only the pointer is kept and nothing here deletes it: the presenter has to stay alive while
    // it is set, and null takes it out again.
    m_presenter = presenter;
}

DialogPresenter *Utils::dialogPresenter() const
{
    return m_presenter;
}
