// The tray icon's parts on their own: the animator's frames and waits through a scheduler the test
// steps, the template pairs read from a folder, and the tinted icon.
#include "app/tray/SovriMenuBarAnimator.h"
#include "app/tray/SovriMenuBarIcon.h"
#include "app/tray/SovriMenuBarTemplateImageLoader.h"
#include "linux/desktop/LinuxAccessibilitySettings.h"
#include "tests/support/ImageCoverage.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace sovri;
using sovri::test::composedOver;
using sovri::test::coveredPixels;
using sovri::test::pixelsStandingOut;
using namespace std::chrono_literals;
using Animator = SovriMenuBarAnimator;
using Loader = SovriMenuBarTemplateImageLoader;

// Lets a phase travel in a QVariant as a test column. The macro specialises a Qt template, so it
// stands outside the namespaces.
Q_DECLARE_METATYPE(sovri::CapturePhase)

namespace {

// Holds the one pending wait until the test fires it. Waits that were cancelled or replaced are
// kept too, so that a test can fire them late, as a timer that had already expired would.
class ManualScheduler final : public FrameScheduler {
public:
    // Shared because the animator owns the scheduler, while the test has to reach the waits from
    // outside. `delay` and `fire` are set and cleared together, and an empty `fire` means that
    // nothing is pending. `ended` keeps its waits in the order in which they were dropped.
    struct State {
        std::optional<std::chrono::milliseconds> delay;
        std::function<void()> fire;
        std::vector<std::function<void()>> ended;
    };

    explicit ManualScheduler(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void schedule(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Cancelling first moves a wait that is being replaced to `ended`, and keeps at most one
        // pending.
        cancel();
        m_state->delay = delay;
        m_state->fire = std::move(fire);
    }
    void cancel() override
    {
        // exchange() leaves `fire` surely empty, which a plain move of a std::function does not
        // promise. Cancelling with nothing pending adds no entry, so the size of `ended` counts
        // real waits.
        if (m_state->fire)
            m_state->ended.push_back(std::exchange(m_state->fire, {}));
        m_state->delay.reset();
    }

private:
    std::shared_ptr<State> m_state;
};

// The order of the members matters: the animator takes a pointer to the accessibility settings and
// a copy of the shared state, so both come before it and outlive it.
struct AnimatorFixture {
    LinuxAccessibilitySettings accessibility;
    std::shared_ptr<ManualScheduler::State> waits = std::make_shared<ManualScheduler::State>();
    Animator animator{&accessibility, std::make_unique<ManualScheduler>(waits)};

    // Both calls are needed: setPhase() names the phase and applyPhase() shows it. Applying the
    // same phase again starts its animation anew.
    void show(CapturePhase phase)
    {
        animator.setPhase(phase);
        animator.applyPhase();
    }
    // Fires the pending wait; its delay, or -1 when none was pending.
    int step()
    {
        if (!waits->fire)
            return -1;
        const int delay = int(waits->delay->count());
        // The wait is taken out and its delay cleared before it fires, because the callback may
        // schedule the next one. Cleared afterwards, that new wait would be lost; left in place,
        // schedule() would file the running one under `ended`.
        const auto fire = std::exchange(waits->fire, {});
        waits->delay.reset();
        fire();
        return delay;
    }
    // Looks without firing. 0 is a real wait of no length, so -1 stands for none.
    int pendingDelay() const { return waits->delay ? int(waits->delay->count()) : -1; }
};

// Each name appears once, as everyTrayFrameRendersAtBothSizes() fails on a picture it has already
// seen.
const QStringList allAssets = [] {
    QStringList names{Animator::idleAsset, Animator::listeningAsset, Animator::listeningDimAsset, Animator::errorAsset};
    return names + Animator::processingFrames();
}();

// A square PNG with a disc drawn in its alpha channel.
QByteArray discPng(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    // Two pixels free on each side: at 20 pixels the disc is 16 across.
    painter.drawEllipse(QRectF(0, 0, pixels, pixels).adjusted(2, 2, -2, -2));
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failure here returns from this helper and is recorded, but the calling case runs on.
    // Truncating lets a test replace a broken file as a whole.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed as the function returns, so the bytes are on disk before a loader looks
    // for them.
    file.write(bytes);
}

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void framesOfEachPhase_data();
    void framesOfEachPhase();
    void reduceMotionSwitchesWhileAnimating_data();
    void reduceMotionSwitchesWhileAnimating();
    void applyingListeningAgainRestartsThePulse();
    void noStaleFrameAfterAPhaseChangeMidWait();
    void aRepeatedNameNotifiesNobody();

    void everyTrayFrameRendersAtBothSizes();
    void templatesAreEighteenPointsWhateverTheirPixels();
    void aCorruptPairIsReadOnce();
    void aMissingFileIsLookedUpOnEveryCall();

    void iconTintsTheTemplateAndRetintsOnChange();
    void outlinedIconShowsOnDarkAndLightPanels_data();
    void outlinedIconShowsOnDarkAndLightPanels();
    void iconFallsBackToTheThemeNameWithoutAPair();
};

void TrayTest::framesOfEachPhase_data()
{
    QTest::addColumn<CapturePhase>("phase");
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<QString>("shown");
    // Each following frame with the wait before it.
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QStringList>("frames");

    const QStringList& processing = Animator::processingFrames();
    const QStringList cycle{processing[0], processing[1], processing[2], processing[3], processing[0], processing[1]};
    // The still image, the last frame, is up from the start. A wait of 0 brings frame 0, three of
    // 150 bring frames 1, 2 and 3, frame 3 is held for 450, then 0 and 1 follow again. One round
    // takes 900 ms. delays[i] belongs to frames[i], so both lists need the same length.
    const QList<int> cycleDelays{0, 150, 150, 150, 450, 150};
    // The pulse begins at the full image, so the first change, after 525 ms, is to the dim one.
    const QStringList pulse{Animator::listeningDimAsset, Animator::listeningAsset, Animator::listeningDimAsset};
    QTest::newRow("idle") << CapturePhase::idle << false << Animator::idleAsset << QList<int>{} << QStringList{};
    QTest::newRow("success is idle") << CapturePhase::success << false << Animator::idleAsset << QList<int>{} << QStringList{};
    QTest::newRow("cancelled is idle") << CapturePhase::cancelled << false << Animator::idleAsset << QList<int>{} << QStringList{};
    QTest::newRow("failed") << CapturePhase::failed << false << Animator::errorAsset << QList<int>{} << QStringList{};
    QTest::newRow("listening") << CapturePhase::listening << false << Animator::listeningAsset << QList<int>{525, 525, 525} << pulse;
    for (const auto& [phase, name] : {std::pair{CapturePhase::transcribing, "transcribing"},
                                      {CapturePhase::enhancing, "enhancing"}, {CapturePhase::inserting, "inserting"}})
        QTest::newRow(name) << phase << false << processing[3] << cycleDelays << cycle;
    // With reduced motion a phase shows the same first image as without it, but leaves no wait
    // behind.
    QTest::newRow("listening, reduced motion") << CapturePhase::listening << true << Animator::listeningAsset
                                               << QList<int>{} << QStringList{};
    QTest::newRow("enhancing, reduced motion") << CapturePhase::enhancing << true << processing[3] << QList<int>{}
                                               << QStringList{};
}

void TrayTest::framesOfEachPhase()
{
    QFETCH(CapturePhase, phase);
    QFETCH(bool, reduceMotion);
    QFETCH(QString, shown);
    QFETCH(QList<int>, delays);
    QFETCH(QStringList, frames);

    AnimatorFixture f;
    // Set before a phase is shown, so the animation is held back from the start and not stopped
    // midway.
    f.accessibility.setFixtureFlags(reduceMotion, false, false);
    QCOMPARE(f.animator.reduceMotion(), reduceMotion);
    // Something else first, so that every phase starts from another image.
    f.show(CapturePhase::failed);
    // For the failed row the image is already the error one, so idle goes in between.
    if (phase == CapturePhase::failed)
        f.show(CapturePhase::idle);
    f.show(phase);
    QCOMPARE(f.animator.assetName(), shown);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // step() returns the wait that was pending and then fires it, so the delay is checked
        // first and the frame it brought next.
        QCOMPARE(f.step(), delays[i]);
        QCOMPARE(f.animator.assetName(), frames[i]);
    }
    // A still phase must leave nothing scheduled. After an animated one a wait is pending, since
    // the cycle goes on.
    if (frames.isEmpty())
        QCOMPARE(f.pendingDelay(), -1);
}

void TrayTest::reduceMotionSwitchesWhileAnimating_data()
{
    QTest::addColumn<CapturePhase>("phase");
    QTest::addColumn<QString>("still");
    QTest::addColumn<int>("firstDelay");
    QTest::addColumn<QString>("firstFrame");
    QTest::newRow("listening") << CapturePhase::listening << Animator::listeningAsset << 525 << Animator::listeningDimAsset;
    QTest::newRow("transcribing") << CapturePhase::transcribing << Animator::processingFrames()[3] << 0
                                  << Animator::processingFrames()[0];
}

void TrayTest::reduceMotionSwitchesWhileAnimating()
{
    QFETCH(CapturePhase, phase);
    QFETCH(QString, still);
    QFETCH(int, firstDelay);
    QFETCH(QString, firstFrame);

    AnimatorFixture f;
    f.show(phase);
    // One step takes both rows off their still image: listening to the dim one, transcribing from
    // frame 3 to frame 0. Otherwise the return to it below would prove nothing.
    f.step();
    QVERIFY(f.animator.assetName() != still);

    // On: the still image at once, and no wait left.
    f.accessibility.setFixtureFlags(true, false, false);
    // No applyPhase() is called here: the animator has to hear of the setting by itself.
    QCOMPARE(f.animator.assetName(), still);
    QCOMPARE(f.pendingDelay(), -1);

    // Off: the animation starts afresh.
    f.accessibility.setFixtureFlags(false, false, false);
    QCOMPARE(f.animator.assetName(), still);
    // Tells a fresh start from a resumed one: transcribing has to begin with its wait of 0 again,
    // while a cycle carried on from frame 0 would wait 150.
    QCOMPARE(f.step(), firstDelay);
    QCOMPARE(f.animator.assetName(), firstFrame);
}

void TrayTest::applyingListeningAgainRestartsThePulse()
{
    AnimatorFixture f;
    f.show(CapturePhase::listening);
    QCOMPARE(f.step(), 525);
    QCOMPARE(f.animator.assetName(), Animator::listeningDimAsset);
    // The phase is unchanged and is only applied again. The full image returns at once, and the
    // step after it leads to dim; a pulse that had merely run on would be at the full image by
    // then.
    f.animator.applyPhase();
    QCOMPARE(f.animator.assetName(), Animator::listeningAsset);
    QCOMPARE(f.step(), 525);
    QCOMPARE(f.animator.assetName(), Animator::listeningDimAsset);
}

void TrayTest::noStaleFrameAfterAPhaseChangeMidWait()
{
    AnimatorFixture f;
    QStringList shown;
    // Connected before the first phase, so `shown` holds each change in order, including one that
    // a later change would hide.
    QObject::connect(&f.animator, &Animator::assetNameChanged, [&] { shown << f.animator.assetName(); });
    f.show(CapturePhase::listening);
    QCOMPARE(f.pendingDelay(), 525);
    f.show(CapturePhase::transcribing);
    // The pulse's wait had already run out when the phase changed: it fires anyway.
    QCOMPARE(f.waits->ended.size(), size_t(1));
    // Had the late pulse still counted, the name would now be the dim image, or the new phase's
    // own wait would be gone. The step of 0 below shows that this wait survived.
    f.waits->ended.front()();
    QCOMPARE(f.animator.assetName(), Animator::processingFrames()[3]);
    QCOMPARE(f.step(), 0);
    f.show(CapturePhase::idle);
    // By now `ended` holds the pulse's wait, fired a second time here, and the 150 ms wait that
    // going idle cancelled.
    for (const auto& late : f.waits->ended)
        late();
    QCOMPARE(shown, (QStringList{Animator::listeningAsset, Animator::processingFrames()[3],
                                 Animator::processingFrames()[0], Animator::idleAsset}));
}

void TrayTest::aRepeatedNameNotifiesNobody()
{
    AnimatorFixture f;
    QSignalSpy changes(&f.animator, &Animator::assetNameChanged);
    f.show(CapturePhase::idle);
    f.show(CapturePhase::success);
    // The animator starts out on the idle image, and success maps to the same one, so neither call
    // changes the name.
    QCOMPARE(changes.count(), 0);
    f.show(CapturePhase::failed);
    // Applying failed again sets the same name, which must stay silent: the count remains 1.
    f.show(CapturePhase::failed);
    QCOMPARE(changes.count(), 1);
}

void TrayTest::everyTrayFrameRendersAtBothSizes()
{
    Loader loader;
    QList<QImage> seen;
    for (const QString& name : allAssets) {
        const auto image = loader.loadTemplateImage(name);
        QVERIFY2(image, qPrintable(name));
        QCOMPARE(image->base.size(), QSize(18, 18));
        QCOMPARE(image->retina.size(), QSize(36, 36));
        // The second threshold is four times the first, as the larger picture has four times the
        // pixels: 30 of 324 and 120 of 1296.
        QVERIFY2(coveredPixels(image->base) > 30, qPrintable(name));
        QVERIFY2(coveredPixels(image->retina) > 120, qPrintable(name));
        // Each frame is a picture of its own.
        QVERIFY2(!seen.contains(image->retina), qPrintable(name));
        seen << image->retina;
    }
}

void TrayTest::templatesAreEighteenPointsWhateverTheirPixels()
{
    QTemporaryDir folder;
    // Neither 20 nor 50 pixels is a size the tray uses, so the loader has to scale both files.
    write(folder.filePath(QStringLiteral("Odd.png")), discPng(20));
    write(folder.filePath(QStringLiteral("Odd@2x.png")), discPng(50));
    Loader loader(folder.path());
    const auto image = loader.loadTemplateImage(QStringLiteral("Odd"));
    QVERIFY(image);
    QCOMPARE(image->base.deviceIndependentSize(), QSizeF(18, 18));
    // 36 pixels at a device pixel ratio of 2 make 18 points.
    QCOMPARE(image->retina.deviceIndependentSize(), QSizeF(18, 18));
    QCOMPARE(image->retina.size(), QSize(36, 36));
    // Names reach only files inside the folder.
    QVERIFY(!loader.loadTemplateImage(QStringLiteral("../Odd")));
}

void TrayTest::aCorruptPairIsReadOnce()
{
    QTemporaryDir folder;
    const QString base = folder.filePath(QStringLiteral("Broken.png"));
    const QString retina = folder.filePath(QStringLiteral("Broken@2x.png"));
    write(base, discPng(18));
    // One bad half is enough to make the whole pair unusable, although the other is a valid
    // picture.
    write(retina, "not a picture");
    Loader loader(folder.path());
    // Has to come before the load. The case also fails if this warning is not printed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable tray image pair")));
    QVERIFY(!loader.loadTemplateImage(QStringLiteral("Broken")));

    // Mended on disk, the pair stays unavailable: the files are not read again.
    write(retina, discPng(36));
    QVERIFY(!loader.loadTemplateImage(QStringLiteral("Broken")));
    QVERIFY(!loader.cachedTemplateImage(base, retina));
    // The failure is remembered by the loader object and not by the process, so a new loader reads
    // the mended files.
    QVERIFY(Loader(folder.path()).loadTemplateImage(QStringLiteral("Broken")));
}

void TrayTest::aMissingFileIsLookedUpOnEveryCall()
{
    QTemporaryDir folder;
    Loader loader(folder.path());
    // Unlike a corrupt pair, an absent one leaves no mark: the same loader object is asked three
    // times and succeeds as soon as both files exist.
    QVERIFY(!loader.loadTemplateImage(QStringLiteral("Late")));
    // Only the normal resolution: still nothing.
    write(folder.filePath(QStringLiteral("Late.png")), discPng(18));
    QVERIFY(!loader.loadTemplateImage(QStringLiteral("Late")));
    write(folder.filePath(QStringLiteral("Late@2x.png")), discPng(36));
    QVERIFY(loader.loadTemplateImage(QStringLiteral("Late")));
}

void TrayTest::iconTintsTheTemplateAndRetintsOnChange()
{
    SovriMenuBarIcon icon;
    // Set before the image, so that the first drawing already has this ink.
    icon.setTint(QColor(0xe8, 0xe8, 0xea));
    icon.show(Animator::errorAsset, QStringLiteral("dialog-warning-symbolic"), QStringLiteral("Sovri，需要处理"));
    QVERIFY(icon.showsTemplate());
    QCOMPARE(icon.trayIcon().toolTip(), QStringLiteral("Sovri，需要处理"));

    const auto expected = Loader().loadTemplateImage(Animator::errorAsset);
    QVERIFY(expected);
    const auto check = [&](const QColor& tint) {
        // The ratio is fixed at 1.0 so that the screen's own scale cannot change the size. ARGB32
        // is not premultiplied, so the colours can be compared as they are.
        const QImage drawn = icon.trayIcon().icon().pixmap(QSize(18, 18), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.size(), QSize(18, 18));
        int covered = 0;
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < 18; ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                // Compared at each pixel: tinting may change the colour but not the shape.
                QCOMPARE(qAlpha(pixel), qAlpha(expected->base.pixel(x, y)));
                // Pixels at the edges are partly transparent and their colour suffers from
                // rounding, so the ink is checked on opaque ones.
                if (qAlpha(pixel) == 255) {
                    QCOMPARE(QColor(pixel).rgb(), tint.rgb());
                    ++covered;
                }
            }
        }
        // Without this count a picture with no opaque pixel would pass without a single colour
        // being compared.
        QVERIFY(covered > 30);
    };
    check(QColor(0xe8, 0xe8, 0xea));
    // The tint alone changes; the icon has to redraw the template it already shows without another
    // show().
    icon.setTint(Qt::black);
    check(Qt::black);
}

void TrayTest::outlinedIconShowsOnDarkAndLightPanels_data()
{
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QString>("name");
    // Each ink is close to one of the panels below, black to 0x20 and the light one to 0xf0, so
    // there the outline has to carry the picture.
    QTest::newRow("dark ink") << QColor(Qt::black) << QStringLiteral("dark-ink");
    QTest::newRow("light ink") << QColor(0xe8, 0xe8, 0xea) << QStringLiteral("light-ink");
}

// A tray whose panel colour is unknown: the outlined drawing stands out on dark and light panels
// at both resolutions, while the template's own pixels keep the ink. Pictures in build/screenshots/.
void TrayTest::outlinedIconShowsOnDarkAndLightPanels()
{
    QFETCH(QColor, ink);
    QFETCH(QString, name);
    SovriMenuBarIcon icon;
    // The second argument asks for the outline.
    icon.setTint(ink, true);
    icon.show(Animator::idleAsset, QStringLiteral("audio-input-microphone-symbolic"), QStringLiteral("Sovri，空闲"));
    QVERIFY(icon.showsTemplate());
    QVERIFY(icon.isOutlined());
    const auto expected = Loader().loadTemplateImage(Animator::idleAsset);
    QVERIFY(expected);
    // save() does not create folders, so the folder has to exist before the first picture is
    // written.
    QDir().mkpath(QStringLiteral(SOVRI_SCREENSHOT_DIR));
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage drawn = icon.trayIcon().icon().pixmap(QSize(18, 18), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage& shape = ratio == 1.0 ? expected->base : expected->retina;
        QCOMPARE(drawn.size(), shape.size());
        // The outline adds pixels around the shape, so alpha is not compared here as it is for the
        // plain icon. Where the template is opaque, the ink must show through unchanged.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qAlpha(shape.pixel(x, y)) == 255)
                    QCOMPARE(QColor(drawn.pixel(x, y)).rgb(), ink.rgb());
        for (const auto& [panel, panelName] : {std::pair{QColor(0x20, 0x20, 0x20), "dark"}, {QColor(0xf0, 0xf0, 0xf0), "light"}}) {
            const QImage composed = composedOver(drawn, panel);
            // The area grows with the square of the ratio: more than 30 pixels at 1x and more than
            // 120 at 2x.
            QVERIFY2(pixelsStandingOut(composed, panel) > 30 * ratio * ratio,
                     qPrintable(QStringLiteral("%1 panel at %2x").arg(QLatin1String(panelName)).arg(ratio)));
            const QString file = QStringLiteral(SOVRI_SCREENSHOT_DIR "/tray-icon-%1-on-%2-panel@%3x.png")
                                     .arg(name, QLatin1String(panelName)).arg(int(ratio));
            // Enlarged, so that a reviewer sees the pixels.
            QVERIFY(composed.scaled(composed.size() * int(16 / ratio), Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file));
        }
    }
}

void TrayTest::iconFallsBackToTheThemeNameWithoutAPair()
{
    QTemporaryDir folder;
    // The folder is still empty, so no template can be found and the theme name has to serve.
    SovriMenuBarIcon icon{Loader(folder.path())};
    icon.show(Animator::idleAsset, QStringLiteral("audio-input-microphone-symbolic"), QStringLiteral("Sovri，空闲"));
    QVERIFY(!icon.showsTemplate());
    // The tooltip is set whether or not a template was found.
    QCOMPARE(icon.trayIcon().toolTip(), QStringLiteral("Sovri，空闲"));
    // Once the pair is there, the next frame shows it.
    write(folder.filePath(Animator::listeningAsset + QStringLiteral(".png")), discPng(18));
    write(folder.filePath(Animator::listeningAsset + QStringLiteral("@2x.png")), discPng(36));
    icon.show(Animator::listeningAsset, QStringLiteral("media-record-symbolic"), QStringLiteral("Sovri，正在听写"));
    QVERIFY(icon.showsTemplate());
    QCOMPARE(icon.trayIcon().toolTip(), QStringLiteral("Sovri，正在听写"));
}

int main(int argc, char** argv)
{
    // Tray icons and pixmaps need an application object, so it is made before the test.
    QApplication application(argc, argv);
    TrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
