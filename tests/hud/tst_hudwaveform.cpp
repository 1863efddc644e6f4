// The waveform response with a fixed seed against figures computed apart from this code (a short
// script written from the description of the folding), and the sampling of its model.
#include "app/hud/HUDWaveformModel.h"
#include "app/hud/HUDWaveformResponse.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace sovri;

using Bars = std::array<double, HUDWaveformResponse::barCount>;
// The array type has a comma between its template arguments, which the macro would take as two
// arguments, hence the alias. The registration lets addColumn and QFETCH carry a whole set of bars
// in one column.
Q_DECLARE_METATYPE(Bars)

namespace {

// The figures in the tables below belong to this seed, apart from the row that names seed 1.
// Changing it means computing the noise, bar and peak figures again.
constexpr std::uint64_t seed = 0x0123456789ABCDEFull;

// The tolerance is absolute, which suits bars and envelopes between 0 and 1. A value that is not a
// number fails, since its comparison is false.
bool nearlyEqual(double a, double b)
{
    return std::abs(a - b) <= 1e-12;
}

// Seventeen significant digits are enough to tell any two doubles apart, so a failed row prints
// figures that can be compared with the table without loss.
QString describe(const Bars& bars)
{
    QStringList parts;
    for (double bar : bars)
        parts.append(QString::number(bar, 'g', 17));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// The first tests drive a HUDWaveformResponse directly and set its frame and state by hand. The
// last three go through HUDWaveformModel, which adds the timer, the stored level and the sample
// count.
class HUDWaveformTest : public QObject {
    Q_OBJECT

private slots:
    void noiseDraws_data()
    {
        QTest::addColumn<quint64>("seedValue");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<quint64>("channel");
        QTest::addColumn<double>("expected");
        // The casts make each value exactly the type named for its column. std::uint64_t may be a
        // different type from quint64 even at the same width, and QFETCH accepts only the exact
        // type.
        QTest::newRow("frame 0, channel 0") << quint64(seed) << qint64(0) << quint64(0) << 0.6982474860085015;
        QTest::newRow("own decay of bar 0") << quint64(seed) << qint64(1) << quint64(11) << 0.17246745101449068;
        QTest::newRow("peak choice") << quint64(seed) << qint64(2) << quint64(83) << 0.5681419704136201;
        QTest::newRow("idle shimmer of bar 0") << quint64(seed) << qint64(7) << quint64(211) << 0.4106558716817177;
        // Minus one turned into an unsigned 64-bit number has all bits set, so this row pins how a
        // signed frame enters the noise.
        QTest::newRow("a negative frame as its bit pattern") << quint64(seed) << qint64(-1) << quint64(37)
                                                             << 0.7424310538288368;
        QTest::newRow("a large frame") << quint64(seed) << qint64(123456789) << quint64(182) << 0.9178160406627492;
        QTest::newRow("seed 1") << quint64(1) << qint64(0) << quint64(0) << 0.3381666012719897;
    }
    void noiseDraws()
    {
        QFETCH(quint64, seedValue);
        QFETCH(qint64, frame);
        QFETCH(quint64, channel);
        QFETCH(double, expected);
        HUDWaveformResponse response(seedValue);
        response.frame = frame;
        // The draw depends only on seed, frame and channel. The second call must give the same
        // value, so drawing one channel cannot shift the figures of another.
        const double first = response.unitNoise(channel);
        QCOMPARE(first, expected);
        QCOMPARE(response.unitNoise(channel), first);  // stateless
    }

    void seeds()
    {
        // An explicit zero becomes seed 1, while the default constructor draws a seed of its own
        // that is not zero and differs between two instances.
        QCOMPARE(HUDWaveformResponse(0).seed(), std::uint64_t(1));
        QCOMPARE(HUDWaveformResponse(seed).seed(), seed);
        const HUDWaveformResponse drawn;
        QVERIFY(drawn.seed() != 0);
        QVERIFY(HUDWaveformResponse().seed() != drawn.seed());
        QCOMPARE(drawn.noiseFloor, 0.18);
        // This start matters to later tests: frame 1 is odd and reuses the last centre, so the
        // first voiced sample peaks on bar 4.
        QCOMPARE(drawn.lastCenter, 4);
        QCOMPARE(drawn.normalizedBars, Bars{});
    }

    // One sample per row, the frame counted up by one before each, as the model does.
    void advance_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<int>("lastCenter");
        QTest::addColumn<double>("noiseFloor");
        QTest::addColumn<double>("envelope");
        QTest::addColumn<Bars>("bars");
        // The floor moves 0.4 % of the way up to the level: 0.18 + 0.004 * (0.9 - 0.18) = 0.18288.
        // Bars 0 and 8 lie four places from the peak, beyond its spread, and stay at 0.
        QTest::newRow("first voiced sample: peak on bar 4 without a draw")
            << QList<double>{0.9} << 4 << 0.18288 << 0.78
            << Bars{0.0, 0.1985011199633098, 0.35435526868260003, 0.5587054540649944, 1.0, 0.5035869325255151,
                    0.35503029965947264, 0.1917155859912946, 0.0};
        // The peak by frame: 1 keeps 4, 2 draws 4 again and moves to 5, 3 keeps 5, 4 draws 3, 5
        // keeps 3, and 6 lands on 4. Bar 0 is no longer 0 here, because bars also carry what is
        // left of earlier samples.
        QTest::newRow("voiced: draws on even frames, odd frames reuse")
            << QList<double>{0.9, 0.9, 0.5, 0.35, 0.8, 0.6} << 4 << 0.19174640694202075 << 0.8812528957761429
            << Bars{0.1971810644635518, 0.30285621857541317, 0.5351425112007122, 0.6257865951000997,
                    0.8812528957761429, 0.44791444686916626, 0.2967650147872608, 0.19516896556170515,
                    0.17663653316283576};
        QTest::newRow("voiced, four samples") << QList<double>{0.9, 0.9, 0.5, 0.35} << 3 << 0.18765746413568002
                                              << 0.6140386520961177
                                              << Bars{0.11686020865624253, 0.19644447702185042, 0.31096330722041393,
                                                      0.6140386520961177, 0.4369503780944632, 0.49257908732269917,
                                                      0.5022158617269018, 0.39194193628920754, 0.18690209931194415};
        // Downwards the floor loses 18 % a sample: 0.18, 0.1476, 0.121032, and then the limit of
        // 0.12 holds. The centre stays 4 although frames 2 and 4 are even, so silent samples do
        // not move the peak.
        QTest::newRow("silence: the floor falls to 0.12, the shimmer stays")
            << QList<double>{0.0, 0.0, 0.0, 0.0} << 4 << 0.12 << 0.0
            << Bars{0.0314713304504636, 0.0316458498057155, 0.026955731900814895, 0.029902573440178527,
                    0.04015486913734753, 0.04428946327317339, 0.02625314215853202, 0.04638067477774535,
                    0.030293713969810027};
        // The floor goes from 0.18288 down to 0.14996 and 0.12297 in the two silent samples, then
        // creeps up to 0.12368 and 0.12418. The silent frame 2 leaves the centre at 4, and frame 4
        // draws 3.
        QTest::newRow("speech, silence, speech")
            << QList<double>{0.9, 0.0, 0.0, 0.3, 0.25} << 3 << 0.124181931400192 << 0.20097479422107822
            << Bars{0.11048533787513268, 0.11765043325846045, 0.1540072107036314, 0.20097479422107822,
                    0.15451692328138508, 0.15085571468863565, 0.15689699962429782, 0.15844624298702087,
                    0.15448616746904328};
    }
    void advance()
    {
        QFETCH(QList<double>, levels);
        QFETCH(int, lastCenter);
        QFETCH(double, noiseFloor);
        QFETCH(double, envelope);
        QFETCH(Bars, bars);
        HUDWaveformResponse response(seed);
        for (double level : levels) {
            // The count must go up before the sample. Otherwise the first sample would see frame
            // 0, which is even, and would draw a peak instead of keeping bar 4.
            ++response.frame;
            response.advance(level);
        }
        // advance() leaves the frame to its caller; if it counted too, this would be twice the
        // number of levels.
        QCOMPARE(response.frame, qint64(levels.size()));
        QCOMPARE(response.seed(), seed);
        QCOMPARE(response.lastCenter, lastCenter);
        QVERIFY2(nearlyEqual(response.noiseFloor, noiseFloor), qPrintable(QString::number(response.noiseFloor, 'g', 17)));
        QVERIFY2(nearlyEqual(response.envelope, envelope), qPrintable(QString::number(response.envelope, 'g', 17)));
        // The bars are compared one by one because QCOMPARE on the whole array would ask for exact
        // equality, which rounding in repeated products can break.
        for (int b = 0; b < HUDWaveformResponse::barCount; ++b)
            QVERIFY2(nearlyEqual(response.normalizedBars[b], bars[b]), qPrintable(describe(response.normalizedBars)));
    }

    // The draws of this seed: frame 2 gives bar 4, frame 4 bar 3, frame 16 bar 6.
    void peakRules_data()
    {
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("peak");
        QTest::newRow("a draw") << qint64(2) << 3 << 4;
        // A repeated peak would look frozen, so a draw of 4 after 4 gives 5. At bar 6 the step
        // goes the other way, to 5, as a later row shows.
        QTest::newRow("a draw equal to the last moves right") << qint64(2) << 4 << 5;
        QTest::newRow("from bar 3") << qint64(4) << 3 << 4;
        QTest::newRow("6 moves to 5") << qint64(16) << 6 << 5;
        QTest::newRow("bar 6 drawn") << qint64(16) << 2 << 6;
        QTest::newRow("odd frames reuse the last") << qint64(7) << 2 << 2;
    }
    void peakRules()
    {
        QFETCH(qint64, frame);
        QFETCH(int, previous);
        QFETCH(int, peak);
        HUDWaveformResponse response(seed);
        response.frame = frame;
        response.lastCenter = previous;
        response.advance(0.9);  // full scale: shaped 1, the peak bar reaches 1
        QCOMPARE(response.lastCenter, peak);
        QCOMPARE(response.normalizedBars[peak], 1.0);
        // The spread reaches three bars on each side, falling by 0.6 per bar with at most 18 % jitter.
        for (int k = 1; k <= 3; ++k) {
            // A peak near an edge has neighbours outside the array: peak 6 would reach bar 9 and
            // peak 2 bar -1, and both are skipped.
            for (int bar : {peak - k, peak + k}) {
                if (bar < 0 || bar >= HUDWaveformResponse::barCount)
                    continue;
                const double f = std::pow(0.6, k);
                // For one bar away the range is 0.492 to 0.6, for three bars 0.17712 to 0.216. The
                // upper limit holds because this is the first sample; later on, the remains of an
                // earlier peak can lift a bar above it.
                QVERIFY(response.normalizedBars[bar] >= 0.82 * f - 1e-12);
                QVERIFY(response.normalizedBars[bar] <= f + 1e-12);
            }
        }
    }

    // Voiced from level 0.2229 with the lowest gate (0.22): shaped must exceed 0.025.
    void voicedThreshold_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("voiced");
        QTest::newRow("below") << 0.2228 << false;
        QTest::newRow("above") << 0.2230 << true;
    }
    void voicedThreshold()
    {
        QFETCH(double, level);
        QFETCH(bool, voiced);
        HUDWaveformResponse response(seed);
        // A fresh response starts at 0.18, so the floor is set by hand to its lower limit. Frame 1
        // is odd and keeps the peak on bar 4.
        response.noiseFloor = 0.12;
        response.frame = 1;
        response.advance(level);
        // Voiced: a faint peak on bar 4 whose spread stops short of the outer bars. Silence: every
        // bar keeps its idle shimmer of at least 0.012.
        QCOMPARE(response.normalizedBars[0] == 0.0, voiced);
        if (voiced)
            QVERIFY(response.normalizedBars[4] > 0.025);
        else
            for (double bar : response.normalizedBars)
                QVERIFY(bar >= 0.012 && bar < 0.053);
    }

    void staticProfile_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("height");
        // The static picture has three heights, and each limit belongs to the step above it: 0.58
        // gives 1, 0.32 gives 0.68, and anything lower gives 0.05.
        QTest::newRow("0.58: full") << 0.58 << 1.0;
        QTest::newRow("1") << 1.0 << 1.0;
        QTest::newRow("0.57") << 0.57 << 0.68;
        QTest::newRow("0.32") << 0.32 << 0.68;
        QTest::newRow("0.319") << 0.319 << 0.05;
        QTest::newRow("0") << 0.0 << 0.05;
        // applyStaticLevel() gets the level already clamped, as the model's levels are. Not a
        // number ends up in the lowest step and 7 in the highest.
        QTest::newRow("not a number, clamped") << HUDWaveformResponse::clampedLevel(std::numeric_limits<float>::quiet_NaN())
                                               << 0.05;
        QTest::newRow("above 1, clamped") << HUDWaveformResponse::clampedLevel(7.0f) << 1.0;
    }
    void staticProfile()
    {
        QFETCH(double, level);
        QFETCH(double, height);
        HUDWaveformResponse response(seed);
        // Frame and centre get values other than their defaults, so the checks at the end would
        // notice if the static picture reset or advanced them.
        response.frame = 5;
        response.lastCenter = 3;
        response.applyStaticLevel(level);
        // Each bar is the height times its share here, for example 0.68 * 0.32 = 0.2176 for bar 0.
        // Bar 4 has share 1 and so shows the height itself, which the reduced motion test relies
        // on.
        const Bars profile{0.32, 0.62, 0.86, 0.5, 1.0, 0.72, 0.4, 0.9, 0.56};
        for (int b = 0; b < HUDWaveformResponse::barCount; ++b)
            QCOMPARE(response.normalizedBars[b], height * profile[b]);
        QCOMPARE(response.envelope, height);
        QCOMPARE(response.noiseFloor, 0.18);
        QCOMPARE(response.frame, qint64(5));
        QCOMPARE(response.lastCenter, 3);
    }

    // Levels only store; samples come from starting and from the timer, never from a level.
    void samplingIgnoresTheLevelRate()
    {
        HUDWaveformModel model(seed, nullptr);
        QSignalSpy bars(&model, &HUDWaveformModel::barsChanged);
        model.setLevel(0.9f);
        QCOMPARE(model.sampleCount(), 0);
        QVERIFY(!model.isSamplingScheduled());
        model.setRunning(true);
        QCOMPARE(model.sampleCount(), 1);
        QCOMPARE(bars.count(), 1);
        QCOMPARE(model.bars().at(4), 1.0);
        QVERIFY(model.isSamplingScheduled());
        // This loop does not return to the event loop, so the timer cannot fire however long it
        // takes. Any further sample would have come from setLevel() itself.
        for (int i = 0; i < 1000; ++i)
            model.setLevel(i % 2 ? 0.1f : 0.8f);
        QCOMPARE(model.sampleCount(), 1);

        // Each sample the timer takes matches the response taken by hand.
        HUDWaveformResponse expected(seed);
        ++expected.frame;
        expected.advance(HUDWaveformResponse::clampedLevel(0.9f));
        model.setLevel(0.35f);
        // A loaded machine may let the timer take several samples between two looks.
        QTRY_VERIFY_WITH_TIMEOUT(model.sampleCount() >= 2, 5000);
        // No events run during the replay, so the model's count stands still and both sides end on
        // the same frame.
        for (qint64 taken = 1; taken < model.sampleCount(); ++taken) {
            ++expected.frame;
            expected.advance(HUDWaveformResponse::clampedLevel(0.35f));
        }
        QCOMPARE(model.response(), expected);

        model.setRunning(false);
        QVERIFY(!model.isSamplingScheduled());
        const qint64 stopped = model.sampleCount();
        // Three intervals give a timer that was not stopped time to show itself as a further
        // sample.
        QTest::qWait(3 * HUDWaveformModel::sampleIntervalMs);
        QCOMPARE(model.sampleCount(), stopped);
    }

    // A picture fixes the seed and takes samples by hand: the same bars every time.
    void fixedSeedByHand()
    {
        HUDWaveformModel model;
        QVERIFY(model.seed() != 0);
        model.setSeed(seed);
        model.setLevel(0.9f);
        // sample() works without running and does not start the timer. The bar below is the same
        // figure as in the first row of advance_data().
        model.sample();
        QCOMPARE(model.sampleCount(), 1);
        QCOMPARE(model.bars().at(1), 0.1985011199633098);
        QVERIFY(!model.isSamplingScheduled());
        // A new seed also drops the count and the bars. Otherwise the picture would depend on
        // samples taken under the old seed.
        model.setSeed(seed + 1);  // afresh
        QCOMPARE(model.sampleCount(), 0);
        QCOMPARE(model.bars(), QList<qreal>(HUDWaveformResponse::barCount, 0.0));
        model.setSeed(0);
        QVERIFY(model.seed() != 0 && model.seed() != seed);
    }

    // Reduced motion: one sample on switching, then one per level change, no timer.
    void reducedMotion()
    {
        HUDWaveformModel model(seed, nullptr);
        model.setLevel(0.6f);
        model.setRunning(true);
        model.setReduceMotion(true);
        // One sample came from starting and one from the switch. Level 0.6 lies above 0.58, so bar
        // 4 has full height.
        QCOMPARE(model.sampleCount(), 2);
        QVERIFY(!model.isSamplingScheduled());
        QCOMPARE(model.bars().at(4), 1.0);
        model.setLevel(0.4f);
        QCOMPARE(model.sampleCount(), 3);
        QCOMPARE(model.bars().at(4), 0.68);
        model.setLevel(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(model.bars().at(7), 0.05 * 0.9);
        // Not a number is unequal even to itself, so comparing the raw levels would see a change
        // here and take a fifth sample. The clamped values are equal.
        model.setLevel(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(model.sampleCount(), 4);  // the same level again: no sample
        model.setReduceMotion(false);
        QVERIFY(model.isSamplingScheduled());
    }
};

// The class with Q_OBJECT lives in a source file, so its generated code has to be included below
// it; without that the test would not link.
QTEST_MAIN(HUDWaveformTest)
#include "tst_hudwaveform.moc"
