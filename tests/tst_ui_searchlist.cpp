// The connect screen's list of found devices, against the simulator pinned on loopback: each row
// shows the address beside the name, a name that answers from two addresses gives two rows and a
// message (and no automatic pick), and a search cut at its bound says so. Another host is played
// by a socket of the test at 127.0.0.2, which is loopback too and needs no namespace.
#include "support/windowharness.h"

#include <QUdpSocket>

namespace {

QByteArray answer(const QString &name, const QString &location)
{
    return QStringLiteral("HTTP/1.1 200 OK\r\nLOCATION:%1\r\nSERVER:%2\r\nST:ssdp:quorvin_client\r\n\r\n")
        .arg(location, name)
        .toUtf8();
}

int received(const LogCapture &log)
{
    const QStringList lines = log.lines();
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const QString &l) { return l.startsWith(QLatin1String("recv:")); }));
}

} // namespace

class TestSearchList : public QObject
{
    Q_OBJECT
private slots:
    void rowsAndMessages_data();
    void rowsAndMessages();
};

void TestSearchList::rowsAndMessages_data()
{
    QTest::addColumn<QStringList>("others"); // name|LOCATION of the answers the other host sends
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("selected"); // the row the search picked; empty: none
    QTest::addColumn<bool>("sharedName");
    QTest::addColumn<bool>("cut");
    const QString device = QStringLiteral("Display_65z_0001");
    QTest::newRow("the device alone") << QStringList{} << QStringList{"Display_65z_0001 (127.0.0.1)"}
                                      << "Display_65z_0001 (127.0.0.1)" << false << false;
    // Once the first answer of a name won, and the person's password went to whoever sent it.
    QTest::newRow("another host with the device's name and address")
        << QStringList{device + "|127.0.0.1"} << QStringList{"Display_65z_0001 (127.0.0.1)"}
        << "Display_65z_0001 (127.0.0.1)" << false << false;
    QTest::newRow("another host with the device's name")
        << QStringList{device + "|127.0.0.2"}
        << QStringList{"Display_65z_0001 (127.0.0.1)", "Display_65z_0001 (127.0.0.2)"} << QString() << true << false;
    QTest::newRow("another host with a name of its own")
        << QStringList{"Another_65z_0002|127.0.0.2"}
        << QStringList{"Another_65z_0002 (127.0.0.2)", "Display_65z_0001 (127.0.0.1)"} << "Another_65z_0002 (127.0.0.2)"
        << false << false;
    QStringList crowd;
    for (int i = 0; i < SSDPDiscovery::kMaxDevicesPerSearch; ++i)
        crowd << QStringLiteral("crowd_65z_%1|127.0.0.2").arg(i, 3, 10, QLatin1Char('0'));
    QTest::newRow("more devices than a search takes")
        << crowd << QStringList{} << "Display_65z_0001 (127.0.0.1)" << false << true;
}

void TestSearchList::rowsAndMessages()
{
    QFETCH(QStringList, others);
    QFETCH(QStringList, rows);
    QFETCH(QString, selected);
    QFETCH(bool, sharedName);
    QFETCH(bool, cut);

    WindowHarness h;
    SimConfig config;
    config.ssdp = true;
    QVERIFY(h.startSim(config));
    QUdpSocket other;
    QVERIFY2(other.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0), qPrintable(other.errorString()));
    h.open();
    h.cvc->upnp.searchWindowMs = 1500;
    child<QPushButton>(h.cvc, "btnChangeToSearchView")->click();
    const QString before = h.message();
    const int sent = h.log.count(QStringLiteral("已经发送指令"));
    child<QPushButton>(h.cvc, "btnSearchDevice")->click();
    QTRY_VERIFY_WITH_TIMEOUT(h.log.count(QStringLiteral("已经发送指令")) > sent, 5000);
    const quint16 port = h.cvc->upnp.ssdpSocket->localPort();
    for (qsizetype i = 0; i < others.size(); ++i) {
        const QByteArray d =
            answer(others.at(i).section(QLatin1Char('|'), 0, 0), others.at(i).section(QLatin1Char('|'), 1));
        QCOMPARE(other.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), port), qint64(d.size()));
        // In slices the system's buffer holds, each read before the next goes out.
        if (i % 100 == 99)
            QTRY_VERIFY_WITH_TIMEOUT(received(h.log) >= i + 1, 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(h.cvc, "circleProgress")->isHidden(), 8000);
    h.settle();
    QCOMPARE(received(h.log), others.size() + 1);

    const QStringList offered = h.cvc->prepareContent();
    if (cut)
        QCOMPARE(offered.size(), SSDPDiscovery::kMaxDevicesPerSearch);
    else
        QCOMPARE(offered, rows);
    QCOMPARE(child<ComboBoxView>(h.cvc, "searchComboBoxView")->getSelectedString(), selected);
    QCOMPARE(h.cvc->isReadyForNetworkConnect(), !selected.isEmpty());
    QStringList said;
    if (sharedName)
        said << h.text("tip_SharedDeviceName").arg(QStringLiteral("Display_65z_0001"));
    if (cut)
        said << h.text("tip_SearchListCut").arg(SSDPDiscovery::kMaxDevicesPerSearch);
    if (!said.isEmpty())
        QCOMPARE(h.message(), said.join(QLatin1Char(' ')));
    else
        QCOMPARE(h.message(), before);

    // The person picks a row by its address; the connection goes to that address.
    const qint64 last = offered.size() - 1;
    child<ComboBoxView>(h.cvc, "searchComboBoxView")->showDragWindow();
    emit child<ComboBoxView>(h.cvc, "searchComboBoxView")->field()->activated(int(last));
    child<ComboBoxView>(h.cvc, "searchComboBoxView")->hideDragWindow();
    QCOMPARE(child<ComboBoxView>(h.cvc, "searchComboBoxView")->getSelectedString(), offered.at(last));
    QVERIFY(h.cvc->isReadyForNetworkConnect());
    QCOMPARE(Utils::shareInstance()->deviceInfo.deviceIP, Utils::shareInstance()->deviceSearchList.at(last).getIP());
}

QTEST_MAIN(TestSearchList)
#include "tst_ui_searchlist.moc"
