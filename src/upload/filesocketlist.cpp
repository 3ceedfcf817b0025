// FileSocket, sending the play-list text as the file "playlist.txt" (see filesocket.cpp).
#include "upload/filesocket.h"

#include "core/utils.h"
#include "platform/log.h"
#include "upload/fileframes.h"
#include "upload/playlisttext.h"

#include <QFile>

namespace {
constexpr char kPlaylistName[] = "playlist.txt";
} // namespace

void FileSocket::sendListwithName(const QString &name, const QString &path)
{
    const QByteArray nameBytes = name.toUtf8();
    QByteArray content;
    if (m_listBytes) {
        // The text that was just built, also when its local copy could not be written.
        content = *m_listBytes;
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
    }
    Log::line(QStringLiteral("文件长度：%1").arg(content.size()));
    fileContentLength = content.size();
    finalData = FileFrames::playListFrame(nameBytes, content);
    sendData(socket.get(), finalData, timeSlice, ListDataTag);
}

bool FileSocket::sendPlayList(const QList<fileInfo> &entries, qint64 kind)
{
    if (kind != SendTimesList && kind != SendSortedList) {
        Log::line(QStringLiteral("A play-list send needs SendTimesList or SendSortedList, not %1").arg(kind));
        return false;
    }
    // A send in the middle of an upload would take over the upload's instruction and file name.
    if (currentIns != -1 || m_jobRunning) {
        Log::line(QStringLiteral("The file channel is busy (%1); the play-list is not sent").arg(qint64(currentIns)));
        return false;
    }
    const QByteArray bytes = PlaylistText::getListString(entries).toUtf8();
    if (!Util->saveFileListToStorage(bytes))
        Log::line(
            QStringLiteral("The local copy of the play-list could not be written; the list is sent all the same"));
    m_listBytes = bytes;
    currentIns = kind;
    fileName = QString::fromLatin1(kPlaylistName);
    resendTimes = 0;
    connectFileServer();
    return true;
}
