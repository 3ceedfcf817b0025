#pragma once

#include "core/deviceinfo.h"
#include "upload/fileinfo.h"
#include "upload/syncrecords.h"
#include "upload/syncsource.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What becomes of one name, as the plan sees it.
struct SyncItem
{
    enum Action {
        Add,     // not on the display: converted and sent
        Replace, // on the display, but its source changed since this computer sent it: deleted, sent again
        Keep,    // on the display and unchanged (or not sent from here, see `adopted`)
        Delete,  // on the display, named by no entry of the source, and --delete was given
        Refused, // named by the source, but not to be sent (`reason`)
    };
    Action action = Keep;
    QString name;
    QString path;    // the source file; empty for an entry the source does not name
    qint64 row = -1; // on the display as it was read; -1 when it is not there
    QString times;   // the play count it is to have (a kept entry the source does not name: its own)
    QString reason;  // Refused: why
    bool inSource = true;
    // Keep: the display has it, but this computer has no record of sending it, so nothing tells
    // whether it matches the source; it is kept, and from now on counts as sent from this source.
    bool adopted = false;
};

// Where an entry is to stand once the sync is done.
struct SyncTarget
{
    QString name;
    QString times;

    bool operator==(const SyncTarget &other) const = default;
};

// What a sync will do to one display, worked out before anything is sent. Steps in this order:
// the deletes (`deleteRows`, highest row first, so that every row number still names the row that
// was read), then the uploads (`sends`, in the source's order; the device adds each at the end of
// its list), then one list send that puts the entries in `order` with their counts, when the list
// read back then is not that already.
struct SyncPlan
{
    QList<SyncItem> items; // the source's entries in its order, then the display's other entries in its order
    QList<qint64> deleteRows;
    QList<SyncEntry> sends;
    QList<SyncTarget> order;
    // The display's list as it will be once the deletes and uploads have gone as planned, and the
    // list send that would follow (empty when none is needed).
    QList<fileInfo> expected;
    std::optional<QList<fileInfo>> listSend;
    // The records to add for adopted entries (their source as it is now).
    QMap<QString, SyncRecord> adopted;
    QString settings; // the conversion settings the plan was made for
    qsizetype refused = 0;

    bool upToDate() const { return deleteRows.isEmpty() && sends.isEmpty() && !listSend; }
    // The name is deleted to be sent again.
    bool replaces(const QString &name) const;
    // What the list send changes, for the plan's presentation: whether it moves entries, and the
    // counts it sets.
    bool reorders() const;
    struct Recount
    {
        QString name, from, to;
        bool operator==(const Recount &other) const = default;
    };
    QList<Recount> recounts() const;
};

// Plans a sync. Pure: the display's list, the source's entries and the display's records in, the
// steps out; nothing here reads a file or touches a client, so that it can be shown before it runs.
class SyncPlanner
{
public:
    struct Options
    {
        bool deleteOthers = false; // --delete: the display's entries that the source does not name go
    };

    static SyncPlan plan(const QList<fileInfo> &display, const QList<SyncEntry> &source,
                         const QMap<QString, SyncRecord> &records, const QString &settings, const Options &options);

    // The list to send once `actual` has been read back, so that the entries of `order` stand first,
    // in that order and with those counts, and whatever else `actual` holds follows in its own
    // order (the sizes are the display's own text). Nothing when `actual` already is that list.
    static std::optional<QList<fileInfo>> listToSend(const QList<SyncTarget> &order, const QList<fileInfo> &actual);

    // What a converted file depends on beside its source: the frame size, the bit rate and the
    // conversion's argument lists, so that a change of any of them (another model, another encoder
    // setting) sends the files again. "512x512 1.5M 3f2a09c1d4e6".
    static QString conversionSettings(const DeviceInfo &device);
};
