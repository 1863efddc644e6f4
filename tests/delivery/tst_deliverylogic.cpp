// The desktop layer's logic against scripted twins: offsets, the paste transaction, focus
// validation, the deliverer's routes and the edit analysis.

#include "tests/delivery/ScriptedPasteboard.h"
#include "tests/support/Settle.h"

#include "core/model/SovriError.h"
#include "linux/SovriLinux.h"

#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace sovri;
using namespace std::chrono_literals;

// Lets the test tables below hold optional strings in their columns. The macro has to stand
// outside a namespace and ahead of its first use.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds an item with its representations in the order given. The order matters, because the tests
// compare whole items and one script reverses them.
PasteboardSnapshot::Item item(std::initializer_list<std::pair<const char*, QByteArray>> representations)
{
    PasteboardSnapshot::Item made;
    for (const auto& [type, data] : representations)
        made.representations.append({QString::fromLatin1(type), data});
    return made;
}

template<typename T> QString insertionText(const Settled<T>& settled)
{
    const auto error = settled.template errorAs<SovriError>();
    if (!error)
        return QStringLiteral("<none>");
    return error->kind() == SovriError::Kind::insertionFailed ? error->reason() : error->kindName();
}

// Stands in for the keyboard. It records chords instead of typing them, and its flags decide
// whether consent is given, whether a dialog came first and whether chords can be sent.
class ScriptedKeystrokes final : public KeystrokePosting {
public:
    bool postingAllowed() override { return allowed; }
    QCoro::Task<Preparation> prepare() override
    {
        // Counted before the outcome is known, so zero means that consent was never asked for, not
        // that it was refused.
        ++preparations;
        // The hook runs before the answer, which lets a test move the focus as a dialog on the
        // screen would.
        if (onPrepare)
            onPrepare();
        // A refusal wins over afterDialog.
        co_return !consents ? Preparation::refused : afterDialog ? Preparation::readyAfterDialog : Preparation::ready;
    }
    bool post(const QList<KeyChord>& chords) override
    {
        // A failed post records nothing and does not run the hook.
        if (!buildable)
            return false;
        // Recorded ahead of the hook, so the hook can look at the last chord to see what was just
        // pressed.
        posted.append(chords);
        if (onPost)
            onPost();
        return true;
    }
    bool allowed = true;
    bool buildable = true;
    bool consents = true;
    bool afterDialog = false;
    std::function<void()> onPrepare;
    int preparations = 0;
    QList<KeyChord> posted;
    std::function<void()> onPost;
};

// A focus that stays where the capture saw it unless a test moves it.
DeliveryFocusSnapshot fieldSnapshot();

// Holds one focus that the callbacks read live, so a test steers the deliverer by changing it. The
// callbacks keep a pointer to this object; tests declare it before the deliverer, so that it is
// destroyed after it.
struct ScriptedDesktop {
    DeliveryFocusSnapshot focus = fieldSnapshot();
    // Readings begun so far. The hook gets the number before it is raised, so it sees 0 for the
    // first reading and 2 for the third.
    int reads = 0;
    std::function<void(int)> beforeRead;  // with the number of the read about to happen
    std::function<void()> onProbe;
    bool activates = true;

    // Wires a deliverer to the twins and leaves the native route unset; tests that need one, or
    // another answer about secure input, change the returned platform before handing it over.
    AccessibilityTextDeliverer::Platform platform(std::shared_ptr<ScriptedPasteboard> pasteboard,
                                                  std::shared_ptr<ScriptedKeystrokes> keys)
    {
        AccessibilityTextDeliverer::Platform platform;
        platform.pasteboard = pasteboard;
        platform.keystrokes = keys;
        platform.secureInput = [] { return false; };
        // Compares the process alone; the bundle identifier passed in is ignored.
        platform.isFrontmost = [this](qint32 pid, std::optional<QString>) { return focus.processIdentifier == pid; };
        platform.activateTarget = [this](CapturedContext) -> QCoro::Task<bool> { co_return activates; };
        platform.focusSnapshot = [this]() -> QCoro::Task<DeliveryFocusSnapshot> {
            // Called before the focus is copied, so a move made by the hook already shows in this
            // reading.
            if (beforeRead)
                beforeRead(reads);
            ++reads;
            // A copy, so a later change of focus does not alter a reading that was handed out.
            DeliveryFocusSnapshot snapshot = focus;
            co_return snapshot;
        };
        // Gives the same answer whatever the focus is, even after onProbe has moved it. A test
        // that moves the focus here therefore depends on the deliverer noticing it through
        // focusSnapshot.
        platform.probe = [this](AccessibleElementIdentity, std::optional<qint32>, bool)
            -> QCoro::Task<AccessibilityTextDeliverer::Platform::PasteProbe> {
            if (onProbe)
                onProbe();
            AccessibilityTextDeliverer::Platform::PasteProbe probe;
            probe.sameElement = true;
            probe.textChanges = 1;
            co_return probe;
        };
        return platform;
    }
};

// A safe, editable field holding "Hello" with the caret after its fifth unit and nothing selected.
// Tests start from this and change what they are about.
DeliveryFocusSnapshot fieldSnapshot()
{
    DeliveryFocusSnapshot snapshot;
    snapshot.safety = DeliveryFocusSafety::safe;
    snapshot.processIdentifier = 4242;
    snapshot.bundleIdentifier = QStringLiteral("org.example.editor");
    snapshot.applicationName = QStringLiteral("Editor");
    snapshot.focusedElementAvailable = true;
    snapshot.selectionState = TextSelectionState::knownEmpty;
    snapshot.focusedValueFingerprint = CapturedContext::fingerprint(u"Hello");
    snapshot.element = AccessibleElementIdentity {QStringLiteral(":1.5"), QStringLiteral("/org/a11y/atspi/accessible/7")};
    // Derived from the element so that the two agree. A test that moves the focus to another
    // element has to renew the fingerprint too.
    snapshot.focusedElementFingerprint = snapshot.element->fingerprint();
    snapshot.selectedRange = UTF16TextRange(5, 0);
    snapshot.role = QStringLiteral("text");
    return snapshot;
}

// The context a capture of this focus would have left, so that validating the unchanged snapshot
// against it succeeds. The element itself is not carried over, just its fingerprint.
CapturedContext contextOf(const DeliveryFocusSnapshot& snapshot)
{
    CapturedContext context;
    context.applicationName = QStringLiteral("Editor");
    context.processIdentifier = snapshot.processIdentifier;
    context.bundleIdentifier = snapshot.bundleIdentifier;
    context.selectionState = snapshot.selectionState;
    context.focusedElementAvailable = true;
    context.focusedElementFingerprint = snapshot.focusedElementFingerprint;
    context.focusedValueFingerprint = snapshot.focusedValueFingerprint;
    context.selectedRange = snapshot.selectedRange;
    context.role = snapshot.role;
    return context;
}

}  // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once for
// each row. The slots build their own twins, so no state passes from one to another.
class DeliveryLogicTest : public QObject {
    Q_OBJECT

private slots:
    // Start and end count code points, as the accessibility bus does, while location and length
    // count UTF-16 units. Ends that fall inside a visible character have to move to its edge.
    void offsetsLandOnClusters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::newRow("ascii") << QStringLiteral("hello") << 1 << 3 << 1 << 2;
        // The offsets of a, the emoji and b are 0, 1 and 2. The emoji takes two UTF-16 units, so b
        // lies at 1 + 2 = 3.
        QTest::newRow("after an emoji") << QStringLiteral("a\U0001F600b") << 2 << 3 << 3 << 1;
        QTest::newRow("the emoji itself") << QStringLiteral("a\U0001F600b") << 1 << 2 << 1 << 2;
        // Offset 1 lies between the letter and its combining accent. A caret there goes back to
        // the start of the cluster.
        QTest::newRow("caret inside e + accent") << QStringLiteral("e\u0301x") << 1 << 1 << 0 << 0;
        // A selection is widened instead: its end moves from 2 to 3, so that the accent is not
        // split from its letter.
        QTest::newRow("selection ending inside a cluster") << QStringLiteral("xe\u0301") << 0 << 2 << 0 << 3;
        // Both ends are limited to the length of 3, which leaves an empty range at the end.
        QTest::newRow("beyond the end") << QStringLiteral("abc") << 5 << 9 << 3 << 0;
    }
    void offsetsLandOnClusters()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, location);
        QFETCH(int, length);
        QCOMPARE(AccessibleTextOffsets::utf16Range(text, start, end), UTF16TextRange(location, length));
    }

    void cursorWindows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        // Optional, because a side without text is expected to be absent and not an empty string.
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("after");
        QString hundred;
        for (int i = 0; i < 100; ++i)
            hundred.append(QChar(u'a' + i % 26));
        // Ten letters are all there is before the caret; after it the window stops at 40, which
        // takes the letters at 10 to 49.
        QTest::newRow("caret at 10") << hundred << 10 << 0 << std::optional(hundred.left(10)) << std::optional(hundred.mid(10, 40));
        // The window before the caret holds the letters at 20 to 99. Nothing follows the caret, so
        // the other side is absent.
        QTest::newRow("caret at the end") << hundred << 100 << 0 << std::optional(hundred.right(80)) << std::optional<QString>();
        // Location 150 is limited to 100, so the result equals that of a caret at the end.
        QTest::newRow("range beyond the end") << hundred << 150 << 3 << std::optional(hundred.right(80)) << std::optional<QString>();
        // 79 letters and an emoji: the window of 80 would cut the pair, so it starts after it.
        const QString emoji = QStringLiteral("\U0001F600") + QString(79, u'x') + QStringLiteral("|") + QString(39, u'y') + QStringLiteral("\U0001F600");
        // The bar is at 2 + 79 = 81, and 80 units back is 1, the second half of the first emoji.
        // On the other side the window runs from 82 to 122, and unit 121 is the first half of the
        // last emoji, so it stops after the 39 letters.
        QTest::newRow("no cut surrogate pair") << emoji << 81 << 1 << std::optional(QString(79, u'x'))
                                               << std::optional(QString(39, u'y'));
    }
    void cursorWindows()
    {
        QFETCH(QString, text);
        QFETCH(int, location);
        QFETCH(int, length);
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, after);
        // The limits are 80 units before the range and 40 after it.
        const auto [gotBefore, gotAfter] = AccessibleTextOffsets::textAround(text, UTF16TextRange(location, length), 80, 40);
        QCOMPARE(gotBefore, before);
        QCOMPARE(gotAfter, after);
    }

    // Follows one focus through the conversion to a context, first as a plain field and then as a
    // secure one, to check which parts are shortened, fingerprinted or withheld.
    void contextFromFocus()
    {
        DesktopFocus focus;
        focus.frontmostProcess = 77;
        focus.frontmostApplication = QStringLiteral("wmclass.target");
        focus.frontmostName = QStringLiteral("Target");
        focus.accessible.applicationFound = true;
        // The same process as the frontmost one, so the window and the accessible element describe
        // one application. The two name it differently, and the name from the accessibility side
        // is expected below.
        focus.accessible.processIdentifier = 77;
        focus.accessible.applicationName = QStringLiteral("target");
        focus.accessibleApplication = focus.frontmostApplication;
        focus.accessible.windowTitle = QStringLiteral("Notes");
        focus.accessible.element = AccessibleElementIdentity {QStringLiteral(":1.9"), QStringLiteral("/x/1")};
        focus.accessible.role = QStringLiteral("text");
        focus.accessible.hasText = true;
        const QString value = QString(3000, u'v');
        const QString selection = QString(5000, u's');
        // 3000 units of v and then 5000 of s, so the selection reaches exactly to the end of the
        // text.
        focus.accessible.value = value + selection;
        focus.accessible.selectedText = selection;
        focus.accessible.selectedRange = UTF16TextRange(3000, 5000);

        const CapturedContext context = AccessibilityContextService::context(focus, false);
        QCOMPARE(context.applicationName, QStringLiteral("target"));
        QCOMPARE(context.processIdentifier, 77);
        QCOMPARE(context.windowTitle, QStringLiteral("Notes"));
        // The selection of 5000 is cut to 4096 and flagged as cut. Its fingerprint still covers
        // all 5000, so a change behind the cut can be noticed.
        QCOMPARE(context.selectedText->size(), 4096);
        QVERIFY(context.selectedTextWasTruncated);
        QCOMPARE(context.selectedTextFingerprint, CapturedContext::fingerprint(selection));
        QCOMPARE(context.selectionState, TextSelectionState::knownSelection);
        // The text kept is limited to 2048 units, while the fingerprint below is that of the full
        // 8000.
        QCOMPARE(context.focusedText->size(), 2048);
        QCOMPARE(context.focusedValueFingerprint, CapturedContext::fingerprint(value + selection));
        // The window ends where the selection begins, at 3000, so it holds nothing but v. The
        // selection ends at 8000 with the text, so nothing comes after it.
        QCOMPARE(context.cursorBefore, QString(80, u'v'));
        QVERIFY(!context.cursorAfter);
        QVERIFY(!context.isSecureField);

        // Only this flag changes. What was typed must not leave a password field, not even as a
        // fingerprint, while the window title stays available.
        focus.accessible.secure = true;
        const CapturedContext secure = AccessibilityContextService::context(focus, false);
        QVERIFY(secure.isSecureField);
        QVERIFY(!secure.selectedText && !secure.focusedText && !secure.focusedValueFingerprint
                && !secure.focusedElementFingerprint && !secure.cursorBefore && !secure.selectedRange);
        QCOMPARE(secure.selectionState, TextSelectionState::unavailable);
        QCOMPARE(secure.windowTitle, QStringLiteral("Notes"));
    }

    void validation_data()
    {
        // The number picks a case in the switch of the test; 0 changes nothing. An empty failure
        // means that validation passes.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<QString>("failure");
        QTest::newRow("same field") << 0 << false << QString();
        QTest::newRow("secure") << 1 << false << QStringLiteral("secureField");
        QTest::newRow("no focus") << 2 << false << QStringLiteral("无法确认当前输入框的安全状态");
        QTest::newRow("other application") << 3 << false << QStringLiteral("焦点已切换到其他应用，结果已保留在历史记录中");
        QTest::newRow("other element") << 4 << false << QStringLiteral("当前输入框已变化，结果已保留在历史记录中");
        QTest::newRow("value changed") << 5 << false << QStringLiteral("当前输入内容已变化，结果已保留在历史记录中");
        QTest::newRow("caret moved") << 6 << false << QStringLiteral("当前光标或选区已变化，结果已保留在历史记录中");
        // Nothing has changed here, yet the field has just a caret. Replacing needs a known
        // selection, so the same focus that passes in the first row fails.
        QTest::newRow("no selection to replace") << 0 << true << QStringLiteral("无法确认原选区，结果已保留在历史记录中");
        QTest::newRow("no identity") << 7 << false << QStringLiteral("捕获上下文缺少输入应用身份");
    }
    void validation()
    {
        QFETCH(int, change);
        QFETCH(bool, replacing);
        QFETCH(QString, failure);
        DeliveryFocusSnapshot snapshot = fieldSnapshot();
        CapturedContext context = contextOf(snapshot);
        // Snapshot and context start out matching and each case breaks one thing, which ties the
        // failure to a single check.
        switch (change) {
        case 1: snapshot.safety = DeliveryFocusSafety::secure; break;
        case 2: snapshot.safety = DeliveryFocusSafety::unavailable; break;
        case 3: snapshot.processIdentifier = 1; break;
        case 4: snapshot.focusedElementFingerprint = 99; break;
        case 5: snapshot.focusedValueFingerprint = 98; break;
        case 6: snapshot.selectedRange = UTF16TextRange(2, 0); break;
        // Both the process and the bundle identifier are cleared, so nothing is left to say which
        // application was captured.
        case 7: context.processIdentifier.reset(); context.bundleIdentifier.reset(); break;
        }
        QString got;
        try {
            // Throws on a mismatch. Without an exception the string stays empty, which is what the
            // row for the same field expects.
            DeliveryFocus::validate(snapshot, context, replacing);
        } catch (const SovriError& error) {
            // A secure field has a kind of its own and is compared by name; the other rows compare
            // the reason given to the user.
            got = error.kind() == SovriError::Kind::insertionFailed ? error.reason() : error.kindName();
        }
        QCOMPARE(got, failure);
    }

    // The plain course of a transaction: begin replaces the contents with the dictated text and
    // finish puts the earlier ones back.
    void transactionRestoresTheClipboard()
    {
        ScriptedPasteboard pasteboard;
        // The size is given because the data starts with a zero byte, at which a plain C string
        // would end. Such bytes have to survive the round trip.
        const auto seeded = item({{"text/plain", "seeded"}, {"application/x-sovri-test", QByteArray("\x00\x01\xff", 3)}});
        pasteboard.copyByOtherClient({seeded});
        PasteboardTransactions transactions(pasteboard);
        const PasteboardTransaction transaction = transactions.begin(QStringLiteral("dictated"), QStringLiteral("S1"));
        QVERIFY(transactions.isStillOwned(transaction));
        QCOMPARE(pasteboard.data(0, QStringLiteral("text/plain")), QByteArray("dictated"));
        // The marker has to be there with empty data. A missing type would give no value at all,
        // which does not equal an empty array.
        QCOMPARE(pasteboard.data(0, QStringLiteral("org.nspasteboard.TransientType")), QByteArray());
        // Clipboard managers such as KDE's Klipper read this hint and keep the entry out of their
        // history.
        QCOMPARE(pasteboard.data(0, QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QVERIFY(transactions.finish(transaction));
        // Compares types, bytes and order, and shows that the markers and the dictated text are
        // gone.
        QCOMPARE(pasteboard.items(), QList {seeded});
    }

    void anotherClientsCopyIsKept()
    {
        ScriptedPasteboard pasteboard;
        PasteboardTransactions transactions(pasteboard);
        const PasteboardTransaction transaction = transactions.begin(QStringLiteral("dictated"), QStringLiteral("S1"));
        const auto theirs = item({{"text/plain", "theirs"}});
        // The new count no longer matches the one the transaction holds, so ownership is lost.
        pasteboard.copyByOtherClient({theirs});
        QVERIFY(!transactions.isStillOwned(transaction));
        // Finish reports that it restored nothing and leaves the newer copy in place; putting the
        // old contents back would destroy what the user has just copied.
        QVERIFY(!transactions.finish(transaction));
        QCOMPARE(pasteboard.items(), QList {theirs});
    }

    void transactionFailures_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("failure");
        // Tells whether the clipboard must hold the same contents after the failure as before
        // begin.
        QTest::addColumn<bool>("restored");
        QTest::newRow("unreadable") << 0 << QStringLiteral("无法读取当前剪贴板内容") << true;
        QTest::newRow("item without types") << 1 << QStringLiteral("剪贴板包含无法保存的空项目") << true;
        QTest::newRow("write refused") << 2 << QStringLiteral("无法写入临时剪贴板内容") << true;
        QTest::newRow("another copy right after our write") << 3
            << QStringLiteral("临时剪贴板写入后所有权发生变化，原剪贴板内容可能未恢复") << false;
    }
    void transactionFailures()
    {
        QFETCH(int, script);
        QFETCH(QString, failure);
        QFETCH(bool, restored);
        ScriptedPasteboard pasteboard;
        const auto seeded = item({{"text/plain", "seeded"}});
        // An item without representations has nothing that could be saved, so begin must stop
        // before it clears the clipboard.
        pasteboard.copyByOtherClient({script == 1 ? PasteboardSnapshot::Item() : seeded});
        if (script == 0)
            pasteboard.unreadable = true;
        // One refusal hits the write of the dictated text; the write that brings the old contents
        // back then goes through.
        if (script == 2)
            pasteboard.refuseWrites = 1;
        // The copy arrives between the write and its return, so begin finds a count that is not
        // its own. The other client's text is left there, which is why this row is not restored.
        if (script == 3)
            pasteboard.afterWrite = [&] {
                pasteboard.afterWrite = nullptr;
                pasteboard.copyByOtherClient({item({{"text/plain", "theirs"}})});
            };
        PasteboardTransactions transactions(pasteboard);
        QString got;
        // Taken after the script is set up, so it shows what begin found, the empty item included.
        const auto before = pasteboard.items();
        try {
            transactions.begin(QStringLiteral("dictated"), QStringLiteral("S1"));
        } catch (const SovriError& error) {
            got = error.reason();
        }
        QCOMPARE(got, failure);
        QCOMPARE(pasteboard.items() == before, restored);
    }

    // A restore counts as done once the clipboard reads back as saved. One bad write is repeated,
    // and a second one is reported.
    void restoreVerifiesAndRetriesOnce()
    {
        ScriptedPasteboard pasteboard;
        // Two representations are needed, as reversing a single one would change nothing.
        const auto seeded = item({{"text/plain", "a"}, {"text/html", "<b>a</b>"}});
        pasteboard.copyByOtherClient({seeded});
        PasteboardTransactions transactions(pasteboard);
        auto transaction = transactions.begin(QStringLiteral("x"), QStringLiteral("S"));
        // Set after begin, so the reversal hits the restore and not the dictated text. The first
        // attempt puts HTML ahead of plain text, and the second gets the order right.
        pasteboard.reorderOnWrite = 1;
        QVERIFY(transactions.finish(transaction));
        QCOMPARE(pasteboard.items(), QList {seeded});

        transaction = transactions.begin(QStringLiteral("x"), QStringLiteral("S"));
        // Both attempts are reversed. A third would succeed, so the failure shows that the restore
        // gives up after two.
        pasteboard.reorderOnWrite = 2;
        QString got;
        try {
            transactions.finish(transaction);
        } catch (const SovriError& error) {
            got = error.reason();
        }
        QCOMPARE(got, QStringLiteral("文本可能已写入，但原剪贴板内容恢复失败"));
    }

    // A delivery holds the clipboard until it has restored it. Another one starting in that time
    // would save the dictated text as if it were the user's, so it must be turned away.
    void secondDeliveryDuringThePauseIsRefused()
    {
        auto pasteboard = std::make_shared<ScriptedPasteboard>();
        auto keys = std::make_shared<ScriptedKeystrokes>();
        ScriptedDesktop desktop;
        AccessibilityTextDeliverer deliverer(desktop.platform(pasteboard, keys));
        const CapturedContext context = contextOf(desktop.focus);
        // Stays empty until the timer has run, which lets the test tell a refused delivery from
        // one that was never tried.
        std::optional<Settled<TextDeliveryReceipt>> second;
        bool committed = false;
        // The outer settle is still running the event loop when the timer fires, so the second
        // delivery starts inside the first. That needs the pause after the keystroke to last
        // longer than the 100 ms, so restoreDelay keeps its default here.
        keys->onPost = [&] {
            // In the pause after the keystroke: the next delivery is refused.
            QTimer::singleShot(100ms, [&] {
                second = settle(deliverer.deliver(QStringLiteral("two"), context, false,
                                                  TextDeliveryTargetPolicy::requireCurrent));
            });
        };
        auto first = settle(deliverer.deliver(QStringLiteral("one"), context, false,
                                              TextDeliveryTargetPolicy::requireCurrent, [&] { committed = true; }));
        QVERIFY(first.value);
        QVERIFY(committed);
        QVERIFY(second);
        QCOMPARE(insertionText(*second), QStringLiteral("另一项文本写入仍在进行"));
        // One chord in total, so the refused delivery pressed nothing.
        QCOMPARE(keys->posted.size(), 1);
        QVERIFY(first.value->canUndo());
    }

    // The receipt's undo, and a correction's paste, go on only once the field shows the undo: a
    // field without one (a GTK 3 entry) would get the correction after the delivered text.
    void receiptActionsWaitForTheUndo_data()
    {
        QTest::addColumn<bool>("correcting");
        QTest::addColumn<QString>("field");  // what the field does with Ctrl+Z
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QList<KeyChord>>("posted");
        const KeyChord undo = KeyChord::undo();
        const KeyChord paste = KeyChord::paste(false);
        const QString noUndo = QStringLiteral("该输入框不支持撤销，文字未改动");
        const QString moved = QStringLiteral("当前输入框已变化，回执操作已停用");
        // The paste follows the undo in this row alone. In the other rows for a correction the
        // list ends with the undo, which shows that the paste was held back.
        QTest::newRow("correct: undone") << true << "undoes" << "<none>" << QList{undo, paste};
        QTest::newRow("correct: no undo") << true << "ignores" << noUndo << QList{undo};
        // A value that can no longer be read does not prove an undo, so it is treated like a field
        // that ignored the keys.
        QTest::newRow("correct: value unreadable after the undo") << true << "hides" << noUndo << QList{undo};
        QTest::newRow("correct: focus moved") << true << "moves" << moved << QList{undo};
        // The text does change here, so the undo itself is seen; it is the secure input starting
        // meanwhile that stops the paste.
        QTest::newRow("correct: locked while undoing") << true << "locks" << "secureField" << QList{undo};
        QTest::newRow("undo: undone") << false << "undoes" << "<none>" << QList{undo};
        QTest::newRow("undo: no undo") << false << "ignores" << noUndo << QList{undo};
    }
    void receiptActionsWaitForTheUndo()
    {
        QFETCH(bool, correcting);
        QFETCH(QString, field);
        QFETCH(QString, failure);
        QFETCH(QList<KeyChord>, posted);
        auto pasteboard = std::make_shared<ScriptedPasteboard>();
        auto keys = std::make_shared<ScriptedKeystrokes>();
        ScriptedDesktop desktop;
        bool locked = false;
        AccessibilityTextDeliverer::Platform platform = desktop.platform(pasteboard, keys);
        // Replaced before the platform is moved into the deliverer. The flag is captured by
        // reference, so the hook below can switch it in the middle of an action.
        platform.secureInput = [&locked] { return locked; };
        AccessibilityTextDeliverer deliverer(std::move(platform));
        // No pause before the restore, which shortens the test; nothing here has to happen during
        // it.
        deliverer.restoreDelay = 0ms;
        const auto delivered = settle(deliverer.deliver(QStringLiteral("one"), contextOf(desktop.focus), false,
                                                        TextDeliveryTargetPolicy::requireCurrent));
        QVERIFY(delivered.value && delivered.value->canUndo());
        // Drops the chord of the first delivery, so the list compared at the end holds just what
        // the receipt's action pressed.
        keys->posted.clear();
        // A fresh copy after the delivery. The last check then shows that the action restores what
        // is on the clipboard now and not what the delivery had saved.
        pasteboard->copyByOtherClient({PasteboardSnapshot::Item{{{QStringLiteral("text/plain"), QByteArray("the user's")}}}});
        const auto usersClipboard = pasteboard->items();
        keys->onPost = [&] {
            // The paste of a correction runs this hook too and must leave the field alone.
            if (keys->posted.constLast() != KeyChord::undo())
                return;
            // The field held "Hello" before the delivery, so these rows also show that an undo is
            // accepted without that exact text coming back. "ignores" matches no branch and leaves
            // the field as it was.
            if (field == u"undoes" || field == u"locks")
                desktop.focus.focusedValueFingerprint = CapturedContext::fingerprint(u"Hello, undone");
            if (field == u"hides")
                desktop.focus.focusedValueFingerprint.reset();
            locked = field == u"locks";
            // The element and its fingerprint change together, while the fingerprint of the value
            // stays, so it is the move that gets noticed.
            if (field == u"moves") {
                desktop.focus.element->path = QStringLiteral("/org/a11y/atspi/accessible/8");
                desktop.focus.focusedElementFingerprint = desktop.focus.element->fingerprint();
            }
        };
        // The twins type nothing, so the field is given by hand the value that the receipt
        // recorded. Otherwise it would look edited since the delivery.
        desktop.focus.focusedValueFingerprint = delivered.value->focusedValueFingerprint;
        const QString got = correcting ? insertionText(settle(deliverer.correct(QStringLiteral("two"), *delivered.value)))
                                       : insertionText(settle(deliverer.undo(*delivered.value)));
        QCOMPARE(got, failure);
        QCOMPARE(keys->posted, posted);
        // The user's clipboard is back, pasted or not.
        QCOMPARE(pasteboard->items(), usersClipboard);
    }

    void focusMovedBeforeTheKeystroke_data()
    {
        QTest::addColumn<bool>("whileWatching");
        QTest::newRow("at the last reading") << false;
        QTest::newRow("while the paste watch is set up") << true;
    }
    // The focus can change after the first checks have passed. Both rows put the click as late as
    // possible, when the next step would be the keystroke.
    void focusMovedBeforeTheKeystroke()
    {
        QFETCH(bool, whileWatching);
        auto pasteboard = std::make_shared<ScriptedPasteboard>();
        const auto seeded = item({{"text/plain", "seeded"}});
        pasteboard->copyByOtherClient({seeded});
        auto keys = std::make_shared<ScriptedKeystrokes>();
        ScriptedDesktop desktop;
        const CapturedContext context = contextOf(desktop.focus);
        // The user clicked into another field: at the third reading, the one just before the keys,
        // or while the deliverer waits on the bus for the paste watch's first count.
        const auto click = [&] {
            desktop.focus.element = AccessibleElementIdentity {QStringLiteral(":1.5"), QStringLiteral("/org/a11y/atspi/accessible/8")};
            desktop.focus.focusedElementFingerprint = desktop.focus.element->fingerprint();
        };
        bool clicked = false;
        if (whileWatching) {
            desktop.onProbe = [&] {
                // The exchange returns the old flag, so the click happens at the first probe and
                // not again.
                if (!std::exchange(clicked, true))
                    click();
            };
        } else {
            desktop.beforeRead = [&](int read) {
                // Reading number 2 is the third. The first two still show the captured field, so
                // the delivery gets past its early checks.
                if (read == 2)
                    click();
            };
        }
        AccessibilityTextDeliverer deliverer(desktop.platform(pasteboard, keys));
        bool committed = false;
        auto result = settle(deliverer.deliver(QStringLiteral("one"), context, false,
                                               TextDeliveryTargetPolicy::requireCurrent, [&] { committed = true; }));
        QCOMPARE(insertionText(result), QStringLiteral("当前输入框已变化，结果已保留在历史记录中"));
        // No key, no commit and the seeded contents on the clipboard: a delivery stopped here
        // leaves no trace.
        QVERIFY(keys->posted.isEmpty());
        QVERIFY(!committed);
        QCOMPARE(pasteboard->items(), QList {seeded});
    }

    void restoreFailureAfterThePasteStillDelivers()
    {
        auto pasteboard = std::make_shared<ScriptedPasteboard>();
        pasteboard->copyByOtherClient({item({{"text/plain", "seeded"}})});
        auto keys = std::make_shared<ScriptedKeystrokes>();
        // Set when the keys are pressed, after the dictated text has been written. The two
        // refusals use up both attempts of the restore.
        keys->onPost = [&] { pasteboard->refuseWrites = 2; };
        ScriptedDesktop desktop;
        AccessibilityTextDeliverer deliverer(desktop.platform(pasteboard, keys));
        bool committed = false;
        auto result = settle(deliverer.deliver(QStringLiteral("one"), contextOf(desktop.focus), false,
                                               TextDeliveryTargetPolicy::requireCurrent, [&] { committed = true; }));
        // The text is already in the field by then, so a clipboard that could not be restored does
        // not turn the delivery into a failure.
        QVERIFY(result.value);
        QVERIFY(committed);
        // And the deliverer is free again.
        keys->onPost = nullptr;
        QVERIFY(settle(deliverer.deliver(QStringLiteral("two"), contextOf(desktop.focus), false,
                                         TextDeliveryTargetPolicy::requireCurrent)).value);
    }

    // A native Wayland window takes the compositor's clipboard and keys; X11's are left alone.
    void nativeWindowTakesItsOwnRoute_data()
    {
        QTest::addColumn<bool>("routed");
        QTest::addColumn<bool>("consents");
        QTest::addColumn<int>("movesToX11AtRead");  // -1: stays
        QTest::addColumn<QString>("failure");
        QTest::newRow("delivered") << true << true << -1 << QString();
        // The target is native but the platform has no route for it. The delivery must fail
        // instead of falling back to the X11 clipboard and keys.
        QTest::newRow("no route on this desktop")
            << false << true << -1 << QStringLiteral("这个桌面不允许 Sovri 向该窗口输入文字");
        QTest::newRow("typing declined") << true << false << -1 << QStringLiteral("桌面没有允许 Sovri 输入文字");
        // At the third reading the same process shows up as an X11 window. The native route no
        // longer fits it, so this counts as a change of application.
        QTest::newRow("an X11 window took the focus before the keys")
            << true << true << 2 << QStringLiteral("焦点已切换到其他应用，结果已保留在历史记录中");
    }
    void nativeWindowTakesItsOwnRoute()
    {
        QFETCH(bool, routed);
        QFETCH(bool, consents);
        QFETCH(int, movesToX11AtRead);
        QFETCH(QString, failure);
        const auto seeded = item({{"text/plain", "seeded"}, {"text/html", "<b>seeded</b>"}});
        // Each route has a clipboard and a keyboard of its own, with different contents, so that a
        // mix-up would show in the checks.
        auto x11Pasteboard = std::make_shared<ScriptedPasteboard>();
        x11Pasteboard->copyByOtherClient({item({{"text/plain", "x11"}})});
        auto x11Keys = std::make_shared<ScriptedKeystrokes>();
        auto nativePasteboard = std::make_shared<ScriptedPasteboard>();
        nativePasteboard->copyByOtherClient({seeded});
        auto nativeKeys = std::make_shared<ScriptedKeystrokes>();
        nativeKeys->consents = consents;
        ScriptedDesktop desktop;
        // The context comes from an unchanged fieldSnapshot, so the focus differs from the plain
        // case in this flag alone.
        desktop.focus.nativeWayland = true;
        desktop.beforeRead = [&](int read) {
            if (read == movesToX11AtRead)
                desktop.focus.nativeWayland = false;
        };
        AccessibilityTextDeliverer::Platform platform = desktop.platform(x11Pasteboard, x11Keys);
        if (routed)
            platform.native = AccessibilityTextDeliverer::Platform::NativeRoute{nativePasteboard, nativeKeys, {}};
        AccessibilityTextDeliverer deliverer(std::move(platform));
        auto result = settle(deliverer.deliver(QStringLiteral("one"), contextOf(fieldSnapshot()), false,
                                               TextDeliveryTargetPolicy::requireCurrent));
        QCOMPARE(insertionText(result), failure.isEmpty() ? QStringLiteral("<none>") : failure);
        QVERIFY(x11Keys->posted.isEmpty());
        // The X11 side must not even be asked to prepare, as that could put up a question for keys
        // that are never used.
        QCOMPARE(x11Keys->preparations, 0);
        QCOMPARE(x11Pasteboard->writes, 0);
        // One paste chord when the delivery succeeds and none in the rows that fail.
        QCOMPARE(nativeKeys->posted.size(), failure.isEmpty() ? 1 : 0);
        // Asked before the clipboard is touched; a refusal leaves it unwritten.
        if (!consents)
            QCOMPARE(nativePasteboard->writes, 0);
        // Holds in every row, whether the clipboard was never written or was written and restored.
        QCOMPARE(nativePasteboard->items(), QList{seeded});
    }

    // The consent dialog had the focus: the paste waits for the target to have it back.
    void pasteWaitsForTheFocusBackFromTheConsentDialog()
    {
        auto pasteboard = std::make_shared<ScriptedPasteboard>();
        auto nativePasteboard = std::make_shared<ScriptedPasteboard>();
        auto nativeKeys = std::make_shared<ScriptedKeystrokes>();
        nativeKeys->afterDialog = true;
        ScriptedDesktop desktop;
        desktop.focus.nativeWayland = true;
        const DeliveryFocusSnapshot target = desktop.focus;
        // Another process than the target's, so the readings during the dialog fail to match the
        // captured context.
        DeliveryFocusSnapshot dialog;
        dialog.processIdentifier = 777;
        dialog.nativeWayland = true;
        int dialogReads = 0;
        // The dialog takes the focus while consent is being asked for, before prepare gives its
        // answer.
        nativeKeys->onPrepare = [&] { desktop.focus = dialog; };
        desktop.beforeRead = [&](int) {
            // Counts just the readings made while the dialog has the focus. The hook runs before
            // the copy, so two readings return the dialog and the third already returns the
            // target.
            if (desktop.focus == dialog && ++dialogReads == 3)
                desktop.focus = target;
        };
        AccessibilityTextDeliverer::Platform platform = desktop.platform(pasteboard, std::make_shared<ScriptedKeystrokes>());
        platform.native = AccessibilityTextDeliverer::Platform::NativeRoute{nativePasteboard, nativeKeys, {}};
        AccessibilityTextDeliverer deliverer(std::move(platform));
        // Shortens the wait between readings while the deliverer looks for the target's return.
        deliverer.activationPollInterval = 1ms;
        auto result = settle(deliverer.deliver(QStringLiteral("one"), contextOf(target), false,
                                               TextDeliveryTargetPolicy::requireCurrent));
        QCOMPARE(insertionText(result), QStringLiteral("<none>"));
        // The focus came back through the third reading, so this shows that the deliverer kept
        // looking instead of pasting into the dialog or giving up.
        QCOMPARE(dialogReads, 3);
        QCOMPARE(nativeKeys->posted.size(), 1);
    }

    // Either sign is enough by itself: a field that was secure when captured, or one that is
    // secure at delivery.
    void currentFocusRouteRefusesSecureFields_data()
    {
        QTest::addColumn<bool>("capturedSecure");
        QTest::addColumn<bool>("focusSecure");
        QTest::newRow("captured password field") << true << false;
        QTest::newRow("password field focused now") << false << true;
    }
    void currentFocusRouteRefusesSecureFields()
    {
        QFETCH(bool, capturedSecure);
        QFETCH(bool, focusSecure);
        auto pasteboard = std::make_shared<ScriptedPasteboard>();
        auto keys = std::make_shared<ScriptedKeystrokes>();
        ScriptedDesktop desktop;
        CapturedContext context = contextOf(desktop.focus);
        context.isSecureField = capturedSecure;
        if (focusSecure)
            desktop.focus.safety = DeliveryFocusSafety::secure;
        AccessibilityTextDeliverer deliverer(desktop.platform(pasteboard, keys));
        auto result = settle(deliverer.deliver(QStringLiteral("one"), context, false,
                                               TextDeliveryTargetPolicy::reactivateCaptured));
        QCOMPARE(insertionText(result), QStringLiteral("secureField"));
        QVERIFY(keys->posted.isEmpty());
        // The refusal comes before the clipboard is touched, so the dictated text was never on it.
        QCOMPARE(pasteboard->writes, 0);
    }

    void changedRanges_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<UTF16TextRange>("old");
        QTest::addColumn<UTF16TextRange>("replacement");
        // The shared start "ab" and the shared end "ef" are left out, so "cd" at 2 became "XY" at
        // 2.
        QTest::newRow("replace") << "abcdef" << "abXYef" << true << UTF16TextRange(2, 2) << UTF16TextRange(2, 2);
        // An insertion has an empty old range at the place where the new text went in.
        QTest::newRow("append") << "abc" << "abcd" << true << UTF16TextRange(3, 0) << UTF16TextRange(3, 1);
        // Equal texts give no ranges at all; the two empty ones just fill the columns and are not
        // compared.
        QTest::newRow("equal") << "abc" << "abc" << false << UTF16TextRange() << UTF16TextRange();
    }
    void changedRanges()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, changed);
        QFETCH(UTF16TextRange, old);
        QFETCH(UTF16TextRange, replacement);
        const auto ranges = AccessibilityDeliveredTextObserver::changedRanges(from, to);
        QCOMPARE(ranges.has_value(), changed);
        if (ranges) {
            QCOMPARE(ranges->first, old);
            QCOMPARE(ranges->second, replacement);
        }
    }

    // An edit is reported when it touches the delivered sentence and that sentence can be found
    // without doubt.
    void editAnalysis_data()
    {
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("corrected");
        // The spans are the smallest difference and not whole words: Monday and Tuesday share
        // "day", which leaves "Mon" and "Tues".
        QTest::newRow("Monday to Tuesday") << "We meet on Monday" << "We meet on Tuesday" << true << "Mon" << "Tues";
        // Text added right behind the delivered sentence still belongs to it. Nothing was
        // replaced, so the original span is empty.
        QTest::newRow("word after the text") << "We meet on Monday" << "We meet on Monday now" << true << "" << " now";
        // The change lies wholly in the text before the delivered sentence, so it says nothing
        // about the dictation.
        QTest::newRow("edit elsewhere") << "Intro. We meet on Monday" << "Outro. We meet on Monday" << false << "" << "";
        // The sentence occurs twice, and nothing tells which one was delivered, so the edit is not
        // reported although it falls within one of them.
        QTest::newRow("delivered twice") << "We meet on Monday We meet on Monday" << "We meet on Tuesday We meet on Monday"
                                          << false << "" << "";
    }
    void editAnalysis()
    {
        QFETCH(QString, baseline);
        QFETCH(QString, latest);
        QFETCH(bool, reported);
        QFETCH(QString, original);
        QFETCH(QString, corrected);
        TextDeliveryReceipt receipt;
        receipt.context.applicationName = QStringLiteral("Editor");
        receipt.context.bundleIdentifier = QStringLiteral("org.example.editor");
        const auto edit = AccessibilityDeliveredTextObserver::analyse(baseline, latest, QStringLiteral("We meet on Monday"), receipt);
        QCOMPARE(edit.has_value(), reported);
        // Rows without a report end here, since there are no spans to compare.
        if (!edit)
            return;
        QCOMPARE(edit->originalSpan, original);
        QCOMPARE(edit->correctedSpan, corrected);
        QCOMPARE(edit->applicationName, QStringLiteral("Editor"));
        // The context is checked for the first row alone: what stands before and after the changed
        // span, including the rest of the word.
        if (original == QStringLiteral("Mon")) {
            QCOMPARE(edit->contextBefore, QStringLiteral("We meet on "));
            QCOMPARE(edit->contextAfter, QStringLiteral("day"));
        }
    }
};

// Runs without a graphical session: the application object made here still provides the event loop
// that timers and tasks need.
QTEST_GUILESS_MAIN(DeliveryLogicTest)
#include "tst_deliverylogic.moc"
