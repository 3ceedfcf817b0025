// NetworkManager's replies as QtDBus hands them over, decoded by NetworkManagerWifi's pure
// functions: the value inside a property's variant, object paths, lists of them, SSID bytes and the
// network name made of them. The values are built from the fuzz bytes: bytes, texts, numbers,
// object paths (valid or not), variants, lists and maps nested a few levels, so that a service that
// answers with the wrong type anywhere is covered. (A demarshalling QDBusArgument can only come off
// a real bus, which the Wi-Fi tests drive with a mock service.)
#include "fuzzsupport.h"
#include "platform/networkmanagerwifi.h"

#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QVariant>

namespace {

QDBusObjectPath objectPath(FuzzedDataProvider &in)
{
    // Mostly well-formed, so that lists of paths are not all empty.
    if (in.ConsumeBool())
        return QDBusObjectPath(
            QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/%1").arg(in.ConsumeIntegral<quint16>()));
    return QDBusObjectPath(Fuzz::text(in, 40));
}

QVariant value(FuzzedDataProvider &in, int depth)
{
    const int kinds = depth < 4 ? 14 : 10;
    switch (in.ConsumeIntegralInRange(0, kinds - 1)) {
    case 0:
        return QVariant();
    case 1:
        return Fuzz::bytes(in, 40);
    case 2:
        return Fuzz::text(in, 40);
    case 3:
        return QVariant::fromValue(objectPath(in));
    case 4:
        return in.ConsumeIntegral<int>();
    case 5:
        return in.ConsumeIntegral<uint>();
    case 6:
        return in.ConsumeIntegral<qlonglong>();
    case 7:
        return in.ConsumeFloatingPoint<double>();
    case 8:
        return in.ConsumeBool();
    case 9:
        return QVariant::fromValue(QDBusSignature(Fuzz::text(in, 8)));
    case 10:
        return QVariant::fromValue(QDBusVariant(value(in, depth + 1)));
    case 11: {
        QList<QDBusObjectPath> paths;
        for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n)
            paths.append(objectPath(in));
        return QVariant::fromValue(paths);
    }
    case 12: {
        QVariantList list;
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
            list.append(value(in, depth + 1));
        return list;
    }
    default: {
        QVariantMap map;
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
            map.insert(Fuzz::text(in, 12), value(in, depth + 1));
        return map;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QVariant v = value(in, 0);
    const int type = v.typeId();

    // A property's value is inside a variant; anything else carries none.
    const QVariant inner = NetworkManagerWifi::propertyValueOf(v);
    if (type == qMetaTypeId<QDBusVariant>())
        FUZZ_CHECK(inner.typeId() == v.value<QDBusVariant>().variant().typeId());
    else if (!v.canConvert<QDBusVariant>())
        FUZZ_CHECK(!inner.isValid());

    const QString path = NetworkManagerWifi::objectPathOf(v);
    if (type == qMetaTypeId<QDBusObjectPath>())
        FUZZ_CHECK(path == v.value<QDBusObjectPath>().path());

    const QList<QString> paths = NetworkManagerWifi::objectPathsOf(v);
    if (type == qMetaTypeId<QList<QDBusObjectPath>>()) {
        const QList<QDBusObjectPath> expected = v.value<QList<QDBusObjectPath>>();
        FUZZ_CHECK(paths.size() == expected.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            FUZZ_CHECK(paths.at(i) == expected.at(i).path());
    }

    // Only bytes are an SSID; its name is their UTF-8, none for no bytes (a hidden network).
    const QByteArray ssid = NetworkManagerWifi::bytesOf(v);
    FUZZ_CHECK(ssid == (type == QMetaType::QByteArray ? v.toByteArray() : QByteArray()));
    const QString name = NetworkManagerWifi::networkNameOf(ssid);
    FUZZ_CHECK(name.isNull() == ssid.isEmpty());
    if (!ssid.isEmpty())
        FUZZ_CHECK(name == QString::fromUtf8(ssid));

    // The same on what a property reply holds inside.
    NetworkManagerWifi::objectPathOf(inner);
    NetworkManagerWifi::objectPathsOf(inner);
    NetworkManagerWifi::networkNameOf(NetworkManagerWifi::bytesOf(inner));
    return 0;
}
