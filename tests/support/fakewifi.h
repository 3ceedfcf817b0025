#pragma once

// A computer on the Wi-Fi network `ssid`, installed as the Wi-Fi backend for as long as it lives
// (header only).
#include "platform/wifiinterface.h"

#include <QTest>

#include <memory>

class FakeWifi : public WifiInterface
{
public:
    explicit FakeWifi(QString ssid) : m_ssid(std::move(ssid)) {}
    QString interfaceName() const override { return QStringLiteral("wlan0"); }
    QString ssid() const override { return m_ssid; }
    QList<QString> cachedScanResults() const override { return {}; }

private:
    QString m_ssid;
};

class FakeWifiInstalled
{
public:
    explicit FakeWifiInstalled(const QString &ssid)
    {
        WifiInterface::setFactory([ssid] { return std::make_unique<FakeWifi>(ssid); });
    }
    ~FakeWifiInstalled()
    {
        // A question still out on the worker may be asking the fake: let it finish first.
        QTest::qWait(50);
        WifiInterface::setFactory({});
    }
    FakeWifiInstalled(const FakeWifiInstalled &) = delete;
    FakeWifiInstalled &operator=(const FakeWifiInstalled &) = delete;
};
