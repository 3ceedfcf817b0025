/*
 * Keeps, for one display, what was last sent under each file name, as JSON in the "sync" folder
 * inside the data folder. Both load() and save() find the file through pathFor(), so a key that
 * changes between runs leads to a different file and the old records are not found. A file that
 * cannot be used gives empty records and a warning, while a failed save() reports its error and
 * leaves the earlier file in place.
 */
#include "upload/syncrecords.h"

#include "platform/documents.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

constexpr int kVersion = 1;
// A display's records are a line per entry of its list.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxPlainName = 80;

const QFileDevice::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

QString SyncRecords::displayKey(const QString &name, const QString &host, quint16 port)
{
    return QStringLiteral("%1@%2:%3").arg(name, host).arg(port);
}

// A character outside the kept set becomes "_", so a key cannot bring a path separator into the
// file name: "a/b@host:80" starts the name as "a_b@host_80".
QString SyncRecords::pathFor(const QString &key)
{
    QString plain;
    for (const QChar c : key) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('@');
        plain += keep ? c : QLatin1Char('_');
        if (plain.size() >= kMaxPlainName)
            break;
    }
    // Two keys that differ only in what is not kept still get files of their own.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("%1/sync/%2-%3.json").arg(Documents::location(), plain, QString::fromLatin1(digest));
}

// *warning is written only when a file exists but cannot be used; a missing file leaves it
// untouched.
SyncRecords SyncRecords::load(const QString &key, QString *warning)
{
    SyncRecords records;
    records.key = key;
    const QString path = pathFor(key);
    QFile file(path);
    if (!file.exists())
        return records;
    if (QFileInfo(path).size() > kMaxRecordBytes) {
        *warning = QStringLiteral("the sync records %1 are too large to be records; they start afresh").arg(path);
        return records;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *warning =
            QStringLiteral("the sync records %1 cannot be read (%2); they start afresh").arg(path, file.errorString());
        return records;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject root = doc.object();
    // A missing version reads as 0, which is not kVersion, so it is turned down like a wrong one.
    if (doc.isNull() || !doc.isObject() || root.value(QStringLiteral("version")).toInt() != kVersion ||
        !root.value(QStringLiteral("entries")).isObject()) {
        *warning = QStringLiteral("%1 holds no sync records this program can read; they start afresh").arg(path);
        return records;
    }
    const QJsonObject entries = root.value(QStringLiteral("entries")).toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // An entry that is not an object gives empty strings here, and its empty source then
        // counts as never confirmed.
        const QJsonObject e = it.value().toObject();
        records.entries.insert(it.key(), SyncRecord{e.value(QStringLiteral("source")).toString(),
                                                    e.value(QStringLiteral("settings")).toString()});
    }
    return records;
}

bool SyncRecords::save(QString *error) const
{
    const QString path = pathFor(key);
    const QString folder = QFileInfo(path).absolutePath();
    // The data folder is its owner's alone; so is this one inside it.
    Documents::path();
    // mkdir makes one level only, so the data folder has to exist by now. A folder already there
    // keeps its permissions.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return false;
    }
    QJsonObject entriesObject;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        entriesObject.insert(it.key(), QJsonObject{{QStringLiteral("source"), it.value().source},
                                                   {QStringLiteral("settings"), it.value().settings}});
    const QJsonObject root{{QStringLiteral("version"), kVersion},
                           {QStringLiteral("display"), key},
                           {QStringLiteral("entries"), entriesObject}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    // The names on a display are the person's business, also when an earlier file was readable by
    // others.
    ok = ok && file.setPermissions(kOwnerOnly);
    // Written after the permissions are set, so that the names are not readable by others even for
    // a moment.
    ok = ok && file.write(bytes) == bytes.size();
    // Until commit() the bytes sit in a temporary file, which cancelWriting() throws away.
    if (ok && file.commit())
        return true;
    *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
    file.cancelWriting();
    return false;
}
