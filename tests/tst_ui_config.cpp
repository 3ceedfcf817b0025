// The adjustment screen against the simulated device: loading from the status record or the stored
// values, the three sliders confirmed, failed, refused while busy and moved again while waiting,
// one command per drag, the angle's wrapping steps, and the slider's drawing arithmetic.
#include "support/screenharness.h"
#include "ui/adjustment/configviewcontroller.h"
#include "ui/adjustment/linearslidercell.h"

using namespace ScreenHarness;

namespace {
enum Kind { Light, Volume, Angle };

struct KindInfo
{
    LinearSliderCell *slider;
    QLabel *label;
    // The settings' value of the slider: confirmed by the device, and on its way.
    std::function<qint64()> confirmed;
    std::function<bool()> sending;
    ControlType command;
    const char *key;
    const char *logPrefix;
    int (*onDevice)(const SimState &);
    qint64 DeviceStatus::*statusField;
};

KindInfo info(ConfigViewController *c, DeviceSettings *settings, int kind)
{
    const auto which = DeviceSettings::Value(kind);
    const auto confirmed = [settings, which] { return settings->value(which).confirmed(); };
    const auto sending = [settings, which] { return settings->value(which).sending(); };
    switch (kind) {
    case Light:
        return {child<LinearSliderCell>(c, "lightSlider"),
                child<QLabel>(c, "labelLightValue"),
                confirmed,
                sending,
                SetLight,
                SettingKeys::LightNum,
                "亮度设置为",
                [](const SimState &s) { return s.light; },
                &DeviceStatus::lightNum};
    case Volume:
        return {child<LinearSliderCell>(c, "volumeSlider"),
                child<QLabel>(c, "labelVolumeValue"),
                confirmed,
                sending,
                SetVolume,
                SettingKeys::VolumeNum,
                "音量设置为",
                [](const SimState &s) { return s.volume; },
                &DeviceStatus::volumeNum};
    default:
        return {child<LinearSliderCell>(c, "angleSlider"),
                child<QLabel>(c, "labelAngleValue"),
                confirmed,
                sending,
                SetAngle,
                SettingKeys::AngleNum,
                "角度设置为",
                [](const SimState &s) { return s.angle; },
                &DeviceStatus::angleNum};
    }
}

void addKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("brightness") << int(Light);
    QTest::newRow("volume") << int(Volume);
    QTest::newRow("angle") << int(Angle);
}

ConfigViewController *showConfig(WindowHarness &h)
{
    show(h, h.menu("btnConfiguration"));
    return h.vc->configViewController;
}

int countWithPrefix(const WindowHarness &h, const char *prefix)
{
    int n = 0;
    for (const QString &line : h.log.lines())
        n += line.startsWith(QString::fromUtf8(prefix)) ? 1 : 0;
    return n;
}
} // namespace

class TestConfigScreen : public QObject
{
    Q_OBJECT
private slots:
    void init() { freshState(); }
    void loading_data();
    void loading();
    void fromTheDevice();
    void confirmed_data() { addKinds(); }
    void confirmed();
    void failedByDrop_data() { addKinds(); }
    void failedByDrop();
    void refusedByTheDevice_data() { addKinds(); }
    void refusedByTheDevice();
    void refusedWhileBusy_data() { addKinds(); }
    void refusedWhileBusy();
    void movedAgainWhileWaiting_data() { addKinds(); }
    void movedAgainWhileWaiting();
    void confirmsTheValueSent();
    void disconnected();
    void dragSendsOnce();
    void angleSteps_data();
    void angleSteps();
    void sliderArithmetic();
    void accessibleNames();
};

void TestConfigScreen::loading_data()
{
    QTest::addColumn<QStringList>("stored"); // LightNum, VolumeNum, AngleNum; empty: nothing stored
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("registered defaults") << QStringList() << QList<int>{5, 3, 0};
    QTest::newRow("stored") << QStringList{"80", "40", "300"} << QList<int>{80, 40, 300};
    QTest::newRow("out of range") << QStringList{"250", "-4", "365"} << QList<int>{100, 0, 5};
    QTest::newRow("not numbers") << QStringList{"bright", "", "x"} << QList<int>{5, 3, 0};
}

void TestConfigScreen::loading()
{
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, shown);
    const char *keys[] = {SettingKeys::LightNum, SettingKeys::VolumeNum, SettingKeys::AngleNum};
    for (int i = 0; i < stored.size(); ++i)
        UserDefaults::standard().setObject(stored.at(i), QString::fromLatin1(keys[i]));
    WindowHarness h;
    h.open();
    ConfigViewController *c = showConfig(h);
    for (int k = Light; k <= Angle; ++k) {
        const KindInfo i = info(c, h.vc->settings(), k);
        QCOMPARE(i.slider->value(), shown.at(k));
        QCOMPARE(i.confirmed(), qint64(shown.at(k)));
        QCOMPARE(i.label->text(), QString::number(shown.at(k)));
    }
    // Loading never counts as a change.
    QCOMPARE(countWithPrefix(h, "亮度设置为") + countWithPrefix(h, "音量设置为") + countWithPrefix(h, "角度设置为"), 0);
}

void TestConfigScreen::fromTheDevice()
{
    UserDefaults::standard().setObject(QStringLiteral("80"), QString::fromLatin1(SettingKeys::LightNum));
    WindowHarness h;
    QVERIFY(connectDevice(h));
    // The device keeps a brightness of up to 255; the slider shows what it can.
    h.sim->state().light = 128;
    h.sim->state().volume = 7;
    h.sim->state().angle = 300;
    QVERIFY(readStatus());
    ConfigViewController *c = showConfig(h);
    QCOMPARE(child<LinearSliderCell>(c, "lightSlider")->value(), 100);
    QCOMPARE(child<LinearSliderCell>(c, "volumeSlider")->value(), 7);
    QCOMPARE(child<LinearSliderCell>(c, "angleSlider")->value(), 300);
    QCOMPARE(child<QLabel>(c, "labelAngleValue")->text(), QStringLiteral("300"));
    QCOMPARE(h.vc->settings()->value(DeviceSettings::Angle).confirmed(), qint64(300));
}

void TestConfigScreen::confirmed()
{
    QFETCH(int, kind);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    QVERIFY(readStatus());
    ConfigViewController *c = showConfig(h);
    const KindInfo i = info(c, h.vc->settings(), kind);

    // The keyboard: a page up (down at the top), through the same path as a drag.
    i.slider->setFocus();
    const int before = i.slider->value();
    QTest::keyClick(i.slider, before >= i.slider->maximum() ? Qt::Key_PageDown : Qt::Key_PageUp);
    const int v = i.slider->value();
    QVERIFY(v != before);
    QVERIFY(i.sending());
    QTRY_COMPARE_WITH_TIMEOUT(i.sending(), false, 5000);
    h.settle();
    QCOMPARE(i.onDevice(h.sim->state()), v);
    QCOMPARE(i.confirmed(), qint64(v));
    QCOMPARE(i.label->text(), QString::number(v));
    QCOMPARE(stored(i.key), QString::number(v));
    QCOMPARE((*Utils::shareInstance()->deviceStatus()).*i.statusField, qint64(v));
    QVERIFY(h.presenter.shown().isEmpty());

    // Shown again without a status record: the stored value.
    Utils::shareInstance()->setDeviceStatus(nullptr);
    show(h, h.menu("btnConfiguration"));
    QCOMPARE(i.slider->value(), v);
}

void TestConfigScreen::failedByDrop()
{
    QFETCH(int, kind);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    const KindInfo i = info(c, h.vc->settings(), kind);
    i.slider->setValue(30);
    QTRY_COMPARE_WITH_TIMEOUT(i.sending(), false, 5000);
    QCOMPARE(i.confirmed(), qint64(30));

    // The device takes the next one and never answers; then the connection drops.
    h.sim->config().neverAnswer = {QString::fromLatin1(controlTypeName(i.command))};
    h.settle();
    i.slider->setValue(50);
    QVERIFY(i.sending());
    h.sim->control()->dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->currentContentViewType, qint64(ContentConnect), 5000);
    h.settle();
    QVERIFY(!i.sending());
    QCOMPARE(i.slider->value(), 30);
    QCOMPARE(i.label->text(), QStringLiteral("30"));
    QCOMPARE(i.confirmed(), qint64(30));
    QCOMPARE(stored(i.key), QStringLiteral("30"));
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_NetworkDisconnect"));
    QVERIFY(h.log.contains(QStringLiteral("设置失败")));

    // Not stuck: once connected again the slider sends.
    h.sim->config().neverAnswer.clear();
    QVERIFY(h.connectAccessPoint() && waitIdle());
    show(h, h.menu("btnConfiguration"));
    i.slider->setValue(60);
    QTRY_COMPARE_WITH_TIMEOUT(i.confirmed(), qint64(60), 5000);
}

void TestConfigScreen::refusedByTheDevice()
{
    QFETCH(int, kind);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    const KindInfo i = info(c, h.vc->settings(), kind);
    const int confirmed = i.slider->value();
    // Moves that stay inside the slider's range, whatever the device's status record set it to.
    const int step = confirmed + 20 <= i.slider->maximum() ? 1 : -1;
    h.sim->config().wrongOrder = {QString::fromLatin1(controlTypeName(i.command))};
    h.log.clear();
    i.slider->setValue(confirmed + 20 * step);
    QTRY_VERIFY_WITH_TIMEOUT(h.log.contains(QStringLiteral("返回数据错误")), 5000);
    // The window hands the refused reply to this screen.
    QTRY_VERIFY_WITH_TIMEOUT(!i.sending(), 5000);
    h.settle();
    QCOMPARE(i.slider->value(), confirmed);
    QCOMPARE(i.label->text(), QString::number(confirmed));
    QCOMPARE(h.presenter.shown().size(), 1);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_CommandRefused"));
    // A command of another screen is not this screen's business.
    h.vc->settings()->commandFailed(SetBlueTooth, CommandFailure::Refused);
    QCOMPARE(h.presenter.shown().size(), 1);

    // The slider sends again, the refusal has left nothing behind.
    h.sim->config().wrongOrder.clear();
    i.slider->setValue(confirmed + 10 * step);
    QTRY_COMPARE_WITH_TIMEOUT(i.confirmed(), qint64(confirmed + 10 * step), 5000);
    QCOMPARE(i.onDevice(h.sim->state()), confirmed + 10 * step);
}

void TestConfigScreen::refusedWhileBusy()
{
    QFETCH(int, kind);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    const KindInfo i = info(c, h.vc->settings(), kind);
    const int confirmed = i.slider->value();
    const int onDevice = i.onDevice(h.sim->state());
    // Another command waits for its reply.
    h.sim->config().neverAnswer = {QStringLiteral("GetStatus")};
    client()->sendControlWithType(GetStatus, 0);
    const int moved = confirmed + 20 <= i.slider->maximum() ? confirmed + 20 : confirmed - 20;
    i.slider->setValue(moved);
    h.settle();
    QCOMPARE(h.message(), h.text("tip_WaitForOperation"));
    QVERIFY(!i.sending());
    QCOMPARE(i.label->text(), QString::number(moved)); // shown, not sent
    QCOMPARE(i.confirmed(), qint64(confirmed));
    QCOMPARE(i.onDevice(h.sim->state()), onDevice);
    QVERIFY(stored(i.key) != QString::number(moved));
    // The next showing shows the confirmed value again.
    show(h, h.menu("btnConfiguration"));
    QCOMPARE(i.slider->value(), confirmed);
}

void TestConfigScreen::movedAgainWhileWaiting()
{
    QFETCH(int, kind);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    const KindInfo i = info(c, h.vc->settings(), kind);
    h.log.clear();
    i.slider->setValue(40);
    // Before the reply can come: the newer value is shown and goes once 40 is confirmed.
    i.slider->setValue(60);
    QCOMPARE(i.label->text(), QStringLiteral("60"));
    QTRY_COMPARE_WITH_TIMEOUT(i.confirmed(), qint64(60), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(i.sending(), false, 5000);
    h.settle();
    QCOMPARE(i.onDevice(h.sim->state()), 60);
    QCOMPARE(i.slider->value(), 60);
    QCOMPARE(stored(i.key), QStringLiteral("60"));
    QCOMPARE(countWithPrefix(h, i.logPrefix), 2);
}

// The device holds what was sent: a confirmation that finds the client busy stores the value sent,
// and the newer value stays shown, unconfirmed.
void TestConfigScreen::confirmsTheValueSent()
{
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    h.sim->config().neverAnswer = {QStringLiteral("SetLight")};
    child<LinearSliderCell>(c, "lightSlider")->setValue(40);
    child<LinearSliderCell>(c, "lightSlider")->setValue(60);
    h.settle(100);
    QCOMPARE(client()->currentIns.load(), qint64(SetLight));
    c->dealLightEvent();
    QCOMPARE(h.vc->settings()->value(DeviceSettings::Light).confirmed(), qint64(40));
    QCOMPARE(stored(SettingKeys::LightNum), QStringLiteral("40"));
    QCOMPARE(child<LinearSliderCell>(c, "lightSlider")->value(), 60);
    QVERIFY(!h.vc->settings()->value(DeviceSettings::Light).sending());
}

void TestConfigScreen::disconnected()
{
    WindowHarness h;
    h.open();
    ConfigViewController *c = showConfig(h);
    child<LinearSliderCell>(c, "volumeSlider")->setValue(42);
    c->clickToAddAngle();
    QCOMPARE(h.presenter.shown().size(), 2);
    QCOMPARE(h.presenter.shown().at(0).info, h.text("tip_NetworkDisconnect"));
    QCOMPARE(h.presenter.shown().at(1).info, h.text("tip_NetworkDisconnect"));
    // The moved slider keeps its value on the screen; the angle did not step.
    QCOMPARE(child<QLabel>(c, "labelVolumeValue")->text(), QStringLiteral("42"));
    QCOMPARE(h.vc->settings()->value(DeviceSettings::Volume).confirmed(), qint64(3));
    QCOMPARE(stored(SettingKeys::VolumeNum), QStringLiteral("3"));
    QCOMPARE(child<LinearSliderCell>(c, "angleSlider")->value(), 0);
}

void TestConfigScreen::dragSendsOnce()
{
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    LinearSliderCell *s = child<LinearSliderCell>(c, "volumeSlider");
    QVERIFY(s->width() > 100);
    h.log.clear();
    const int y = s->height() / 2;
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 4, y));
    for (int x = s->width() / 4; x <= s->width() * 3 / 4; x += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), s->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
    // While dragged the number follows the knob, nothing is sent.
    QVERIFY(child<QLabel>(c, "labelVolumeValue")->text().toInt() > 60);
    QVERIFY(!h.vc->settings()->value(DeviceSettings::Volume).sending());
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() * 3 / 4, y));
    QVERIFY(h.vc->settings()->value(DeviceSettings::Volume).sending());
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->settings()->value(DeviceSettings::Volume).sending(), false, 5000);
    QCOMPARE(countWithPrefix(h, "音量设置为"), 1);
    QCOMPARE(h.sim->state().volume, s->value());
    QVERIFY(qAbs(s->value() - 75) <= 2);
    // The log takes the value as the device's tools print a number.
    QVERIFY(h.log.contains(QStringLiteral("音量设置为%1.000000").arg(s->value())));
}

void TestConfigScreen::angleSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<int>("sent");
    QTest::newRow("359 plus one") << 359 << true << 0;
    QTest::newRow("0 minus one") << 0 << false << 359;
    QTest::newRow("10 plus one") << 10 << true << 11;
    QTest::newRow("10 minus one") << 10 << false << 9;
}

void TestConfigScreen::angleSteps()
{
    QFETCH(int, from);
    QFETCH(bool, plus);
    QFETCH(int, sent);
    WindowHarness h;
    QVERIFY(connectDevice(h));
    ConfigViewController *c = showConfig(h);
    child<LinearSliderCell>(c, "angleSlider")->setValue(from);
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->settings()->value(DeviceSettings::Angle).confirmed(), qint64(from), 5000);
    h.settle();
    QPushButton *button = plus ? child<QPushButton>(c, "btnAddAngle") : child<QPushButton>(c, "btnSubAngle");
    // Two quick presses: the second meets the first on its way and sends nothing.
    button->click();
    button->click();
    QCOMPARE(child<LinearSliderCell>(c, "angleSlider")->value(), sent);
    QCOMPARE(child<QLabel>(c, "labelAngleValue")->text(), QString::number(sent));
    QTRY_COMPARE_WITH_TIMEOUT(h.vc->settings()->value(DeviceSettings::Angle).confirmed(), qint64(sent), 5000);
    h.settle();
    QCOMPARE(h.sim->state().angle, sent);
    QCOMPARE(stored(SettingKeys::AngleNum), QString::number(sent));
    QVERIFY(h.log.contains(QStringLiteral("angle=%1 %2 1").arg(from).arg(plus ? '+' : '-')));
}

void TestConfigScreen::sliderArithmetic()
{
    // The filled length: nothing at the minimum, the width less the knob's 8 points at the maximum.
    QCOMPARE(LinearSliderCell::filledLength(0, 0, 100, 208), 0.0);
    QCOMPARE(LinearSliderCell::filledLength(100, 0, 100, 208), 200.0);
    QCOMPARE(LinearSliderCell::filledLength(50, 0, 100, 208), 100.0);
    QCOMPARE(LinearSliderCell::filledLength(359, 0, 359, 100), 92.0);
    // An empty range fills nothing (and divides by nothing).
    QCOMPARE(LinearSliderCell::filledLength(5, 5, 5, 208), 0.0);
    // Ticks: none, one at the start, or spread from end to end.
    QVERIFY(LinearSliderCell::tickPositions(0, 208, 8).isEmpty());
    QCOMPARE(LinearSliderCell::tickPositions(1, 208, 8), QList<qreal>{4.0});
    QCOMPARE(LinearSliderCell::tickPositions(3, 208, 8), (QList<qreal>{4.0, 104.0, 204.0}));

    // Drawing a slider whose range is empty, or at either end, draws without trouble.
    LinearSliderCell s;
    s.resize(200, 36);
    s.setNumberOfTickMarks(1);
    s.setRange(7, 7);
    QImage image(s.size(), QImage::Format_ARGB32);
    s.render(&image);
    s.setRange(0, 100);
    s.setNumberOfTickMarks(11);
    s.setValue(100);
    s.render(&image);
}

void TestConfigScreen::accessibleNames()
{
    WindowHarness h;
    h.open();
    ConfigViewController *c = h.vc->configViewController;
    QCOMPARE(child<LinearSliderCell>(c, "lightSlider")->accessibleName(), QStringLiteral("Brightness"));
    QCOMPARE(child<LinearSliderCell>(c, "volumeSlider")->accessibleName(), QStringLiteral("Volume"));
    QCOMPARE(child<LinearSliderCell>(c, "angleSlider")->accessibleName(), QStringLiteral("Angle"));
    QCOMPARE(child<QPushButton>(c, "btnAddAngle")->accessibleName(), QStringLiteral("Angle plus one"));
    QCOMPARE(child<QPushButton>(c, "btnSubAngle")->accessibleName(), QStringLiteral("Angle minus one"));
    for (QWidget *w : std::initializer_list<QWidget *>{
             child<LinearSliderCell>(c, "lightSlider"), child<LinearSliderCell>(c, "volumeSlider"),
             child<LinearSliderCell>(c, "angleSlider"), child<QPushButton>(c, "btnAddAngle"),
             child<QPushButton>(c, "btnSubAngle")})
        QVERIFY(w->focusPolicy() & Qt::TabFocus);
}

QTEST_MAIN(TestConfigScreen)
#include "tst_ui_config.moc"
