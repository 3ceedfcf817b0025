#pragma once

#include <QSet>
#include <QString>

// Why a picked file is not added: the one reason that applies, and, where only its name stands in
// the way (a space, a comma, a dot before the extension, a name the display or the job holds
// already), a sound name it can be added under instead. fileTransInfo::accept(), acceptRenamed()
// and acceptAgain() make them; the window shows text() and, when renamable(), offers
// renameOfferText() as a button that calls fileTransInfo::acceptRenamed(path, proposedBase).
struct FileRefusal
{
    // In the order they are looked for: the first that applies is the reason given.
    enum class Reason {
        NotReadable,     // missing, not a file, or this user may not read it
        TypeNotAccepted, // its extension is not one the display takes, or it has none
        Empty,           // the file has no bytes
        NoName,          // nothing before the extension
        Character,       // a comma or a control character in the name (`character`); in a
                         // name given to acceptRenamed also a "/" or a backslash
        Dot,             // a dot before the extension: the name would be cut at the first dot
        Space,           // a space in the name
        OnDevice,        // the display holds `deviceName` already
        PickedTwice,     // a file picked before it in this job becomes `deviceName` too
    };

    QString path;
    QString fileName;   // the picked file's own name: "my clip.mov"
    QString deviceName; // the name it would have on the display: "my clip.mp4"
    Reason reason = Reason::NotReadable;
    char16_t character = 0; // Character: the first comma or control character
    QString extension;      // TypeNotAccepted: the extension read from the name (empty: none)
    // Only the name stands in the way: the base of a sound name ("my_clip", "clip-2"), null when
    // renaming cannot help.
    QString proposedBase;

    bool renamable() const { return !proposedBase.isNull(); }
    // proposedBase + ".mp4"
    QString proposedName() const;
    // "my clip.mov is not added: its name has a space, which the display does not take."
    QString text() const;
    // "Add it as my_clip.mp4"
    QString renameOfferText() const;

    // A base for `base` + ".mp4" that passes the vetting: spaces, commas and dots (and in a typed
    // name folder separators) turned into "_",
    // then "-2", "-3", ... appended until the name is neither on the list text nor in `taken`
    // (names with ".mp4", those of the job so far). Null when no rename helps: nothing before the
    // extension, a control character, or no free name up to "-" kMaxSuffix. Pure.
    static QString proposeBase(const QString &base, const QString &listString, const QSet<QString> &taken);
    static constexpr int kMaxSuffix = 999;
};
