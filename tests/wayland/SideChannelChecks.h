#pragma once

// What the side channel's tests check alike on every compositor with data-control: the notices it
// said, the chords' table, and the user's clipboard saved, replaced and put back byte for byte.

#include "linux/wayland/WaylandSideChannel.h"

#include "tests/delivery/TargetWindow.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <mutex>

Q_DECLARE_METATYPE(sovri::KeyChord)

namespace sovri::sidechannel {

// What the channel said, from its thread.
class Notices {
public:
    WaylandSideChannel::Notices sink()
    {
        return [this](const QString& text) {
            std::lock_guard lock(m_mutex);
            m_texts.append(text);
        };
    }
    QStringList texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

// wl-paste, a data-control client of its own: the bytes of one type, or the list of types.
inline std::optional<QByteArray> wlPaste(const QStringList& arguments)
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), arguments);
    if (!paste.waitForFinished(10000) || paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0)
        return std::nullopt;
    return paste.readAllStandardOutput();
}

// Columns chords and events: each key with the modifiers held before it, as from a physical
// keyboard (Qt's key names).
inline void chordRows()
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<QList<KeyChord>>("chords");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("Ctrl+V") << QList{KeyChord::paste(false)}
                            << QStringList{u"press Ctrl+Control"_s, u"press Ctrl+V"_s, u"release Ctrl+V"_s,
                                           u"release Control"_s};
    QTest::newRow("Ctrl+Shift+V (terminals)")
        << QList{KeyChord::paste(true)}
        << QStringList{u"press Ctrl+Control"_s, u"press Ctrl+Shift+Shift"_s, u"press Ctrl+Shift+V"_s,
                       u"release Ctrl+Shift+V"_s, u"release Ctrl+Shift"_s, u"release Control"_s};
    // A correction: undo, then paste, in that order.
    QTest::newRow("Ctrl+Z, Ctrl+V") << QList{KeyChord::undo(), KeyChord::paste(false)}
                                    << QStringList{u"press Ctrl+Control"_s, u"press Ctrl+Z"_s, u"release Ctrl+Z"_s,
                                                   u"release Control"_s, u"press Ctrl+Control"_s, u"press Ctrl+V"_s,
                                                   u"release Ctrl+V"_s, u"release Control"_s};
}

// Columns plain and rich: the user's clipboard as a native window copies it.
inline void clipboardRows()
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("rich");
    QTest::newRow("ascii, binary with zeros") << QByteArray("the user's text") << QByteArray("\x00\x01\xff\xfe rich\n", 10);
    QTest::newRow("utf-8, empty rich type") << u"用户的文字"_s.toUtf8() << QByteArray();
    QTest::newRow("large") << QByteArray(300000, 'x') << QByteArray(200000, '\x7f');
}

// After `target` copied `plain` and `rich`: the channel saves them, our text replaces them (as
// wl-paste reads it), and the restore puts back every type byte for byte, as wl-paste and the
// window read them. Fails the running test (QTest::currentTestFailed()) otherwise.
inline void verifyClipboardComesBack(WaylandSideChannel& channel, TargetWindow& target, const QByteArray& plain,
                                     const QByteArray& rich)
{
    using namespace Qt::StringLiterals;
    const QString richType = u"application/x-sovri-test"_s;
    std::optional<WaylandSelection> saved;
    QVERIFY(spinUntil(
        [&] {
            saved = channel.saveSelection();
            return saved && saved->data(u"text/plain"_s) == plain && saved->data(richType) == rich;
        },
        15000));
    QVERIFY(std::any_of(saved->formats.cbegin(), saved->formats.cend(),
                        [&](const auto& format) { return format.first == richType; }));

    QVERIFY(channel.setText(u"dictated"_s));
    QCOMPARE(wlPaste({u"-n"_s, u"-t"_s, u"text/plain;charset=utf-8"_s}), QByteArray("dictated"));
    // Our own selection read back: the channel serves it while it reads.
    QCOMPARE(channel.saveSelection(), WaylandSelection::fromText(u"dictated"_s));

    QVERIFY(channel.restoreSelection(*saved));
    const std::optional<QByteArray> types = wlPaste({u"--list-types"_s});
    QVERIFY(types);
    QStringList listed = QString::fromUtf8(*types).split(u'\n', Qt::SkipEmptyParts);
    QStringList expected;
    for (const auto& [type, bytes] : saved->formats) {
        expected.append(type);
        QCOMPARE(wlPaste({u"-n"_s, u"-t"_s, type}), bytes);
    }
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
    // And the native window reads the user's clipboard as it was.
    QVERIFY(target.command("clipboard").contains(' ' + richType.toUtf8() + '=' + rich.toHex()));
}

// The user's clipboard as native clients read it: both of its types byte for byte, and nothing of
// a delivery left in it.
inline void verifyUserClipboard(const QByteArray& plain, const QByteArray& rich)
{
    using namespace Qt::StringLiterals;
    QTRY_COMPARE(wlPaste({u"-n"_s, u"-t"_s, u"text/plain"_s}), plain);
    QCOMPARE(wlPaste({u"-n"_s, u"-t"_s, u"application/x-sovri-test"_s}), rich);
    const std::optional<QByteArray> types = wlPaste({u"--list-types"_s});
    QVERIFY(types);
    QVERIFY(!types->contains("paste-session"));
}

}  // namespace sovri::sidechannel
