#include "upload/syncplan.h"

#include "upload/transcoder.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

bool sameNamesAndCounts(const QList<fileInfo> &a, const QList<fileInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).fileName != b.at(i).fileName || a.at(i).fileTimes != b.at(i).fileTimes)
            return false;
    }
    return true;
}

} // namespace

SyncPlan SyncPlanner::plan(const QList<fileInfo> &display, const QList<SyncEntry> &source,
                           const QMap<QString, SyncRecord> &records, const QString &settings, const Options &options)
{
    SyncPlan p;
    p.settings = settings;
    // The device keeps names unique; should a list hold one twice all the same, its first row is the
    // entry and the others are kept as they are.
    QHash<QString, qint64> rowOf;
    for (qsizetype r = display.size() - 1; r >= 0; --r)
        rowOf.insert(display.at(r).fileName, r);
    QSet<QString> named;  // every name the source gives, refused ones included
    QSet<QString> placed; // names that have their place in `order`
    QSet<qint64> matched; // rows that belong to an entry of the source
    for (const SyncEntry &e : source) {
        named.insert(e.name);
        SyncItem item;
        item.name = e.name;
        item.path = e.path;
        item.times = QString::number(e.times);
        const auto found = rowOf.constFind(e.name);
        item.row = found == rowOf.constEnd() ? -1 : found.value();
        if (e.refused()) {
            ++p.refused;
            item.action = SyncItem::Refused;
            item.reason = e.refusal;
        } else if (item.row < 0) {
            item.action = SyncItem::Add;
        } else {
            const auto record = records.constFind(e.name);
            if (record == records.constEnd()) {
                item.action = SyncItem::Keep;
                item.adopted = true;
                p.adopted.insert(e.name, SyncRecord{e.hash, settings});
            } else if (record->source == e.hash && record->settings == settings) {
                item.action = SyncItem::Keep;
            } else {
                item.action = SyncItem::Replace;
            }
        }
        // A refused entry that the display has keeps what the display has, where the source puts it:
        // a broken new version of a file leaves the old one playing.
        const bool holdsPlace = item.action != SyncItem::Refused || item.row >= 0;
        if (holdsPlace && !placed.contains(e.name)) {
            placed.insert(e.name);
            p.order.append(SyncTarget{e.name, item.times});
            if (item.row >= 0)
                matched.insert(item.row);
        }
        if (item.action == SyncItem::Add || item.action == SyncItem::Replace)
            p.sends.append(e);
        if (item.action == SyncItem::Replace)
            p.deleteRows.append(item.row);
        p.items.append(item);
    }
    for (qsizetype r = 0; r < display.size(); ++r) {
        if (matched.contains(r))
            continue;
        const fileInfo &d = display.at(r);
        SyncItem item;
        item.name = d.fileName;
        item.row = r;
        item.times = d.fileTimes;
        item.inSource = false;
        // A second row of a name the source gives may stand for the same file on the display: only
        // the names the source does not give at all go.
        if (options.deleteOthers && !named.contains(d.fileName)) {
            item.action = SyncItem::Delete;
            p.deleteRows.append(r);
        } else {
            item.action = SyncItem::Keep;
            p.order.append(SyncTarget{d.fileName, d.fileTimes});
        }
        p.items.append(item);
    }
    std::sort(p.deleteRows.begin(), p.deleteRows.end(), std::greater<qint64>());

    const QSet<qint64> deleted(p.deleteRows.cbegin(), p.deleteRows.cend());
    for (qsizetype r = 0; r < display.size(); ++r) {
        if (!deleted.contains(r))
            p.expected.append(display.at(r));
    }
    // A new upload comes with play count 1, at the end of the list.
    for (const SyncEntry &e : std::as_const(p.sends))
        p.expected.append(fileInfo::initWithName(e.name, QString(), QStringLiteral("1")));
    p.listSend = listToSend(p.order, p.expected);
    return p;
}

std::optional<QList<fileInfo>> SyncPlanner::listToSend(const QList<SyncTarget> &order, const QList<fileInfo> &actual)
{
    QList<fileInfo> list;
    QSet<qsizetype> taken;
    QHash<QString, qsizetype> rowOf;
    for (qsizetype r = actual.size() - 1; r >= 0; --r)
        rowOf.insert(actual.at(r).fileName, r);
    for (const SyncTarget &t : order) {
        const auto it = rowOf.constFind(t.name);
        // An entry that did not arrive has no place to take.
        if (it == rowOf.constEnd() || taken.contains(it.value()))
            continue;
        taken.insert(it.value());
        fileInfo e = actual.at(it.value());
        e.fileTimes = t.times;
        list.append(e);
    }
    for (qsizetype r = 0; r < actual.size(); ++r) {
        if (!taken.contains(r))
            list.append(actual.at(r));
    }
    if (sameNamesAndCounts(list, actual))
        return std::nullopt;
    return list;
}

QString SyncPlanner::conversionSettings(const DeviceInfo &device)
{
    const QString size = device.deviceResolution + QLatin1Char('x') + device.deviceResolution;
    // The lists themselves, with stand-ins for the paths: whatever changes in them changes the key.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const bool video : {false, true}) {
        const QStringList args =
            Transcoder::arguments(video, QStringLiteral("SOURCE"), size, device.deviceRate, QStringLiteral("OUT"));
        hash.addData(args.join(QChar(0)).toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return QStringLiteral("%1 %2 %3").arg(size, device.deviceRate, QString::fromLatin1(hash.result().toHex().left(12)));
}

bool SyncPlan::replaces(const QString &name) const
{
    return std::any_of(items.cbegin(), items.cend(),
                       [&](const SyncItem &i) { return i.name == name && i.action == SyncItem::Replace; });
}

bool SyncPlan::reorders() const
{
    if (!listSend)
        return false;
    if (listSend->size() != expected.size())
        return true;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (listSend->at(i).fileName != expected.at(i).fileName)
            return true;
    }
    return false;
}

QList<SyncPlan::Recount> SyncPlan::recounts() const
{
    QList<Recount> changed;
    if (!listSend)
        return changed;
    QHash<QString, QString> before;
    for (const fileInfo &e : expected)
        before.insert(e.fileName, e.fileTimes);
    for (const fileInfo &e : *listSend) {
        const QString was = before.value(e.fileName);
        if (was != e.fileTimes)
            changed.append(Recount{e.fileName, was, e.fileTimes});
    }
    return changed;
}
