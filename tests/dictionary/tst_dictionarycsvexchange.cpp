// The CSV exchange of the dictionary page against real files: the export's exact bytes, the
// import's size limit, refusal of FIFOs and other non-regular files, strict UTF-8, and the texts a
// failure leaves in the session.
#include "app/dictionary/DictionaryCSVExchange.h"
#include "app/session/AppSession.h"

#include "tests/support/session/SessionFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sovri;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each call draws a new random id, so entries built from equal text are still different entries.
DictionaryEntry entry(const QString& phrase, const QString& replacement,
                      DictionaryEntrySource source = DictionaryEntrySource::manual,
                      std::optional<QString> application = std::nullopt)
{
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .source = source,
                           .applicationBundleIdentifier = std::move(application)};
}

// A failed check here returns from this helper only: the calling test is marked as failed but runs
// on to its next line.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

// The session is made anew for each test and each data row, while the folder lives as long as the
// test object. Files therefore outlast the test that wrote them; a name used by several rows is
// truncated and written again.
class DictionaryCSVExchangeTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    QTemporaryDir m_folder;

    QString path(const char* name) const { return m_folder.filePath(QString::fromUtf8(name)); }

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void exportWritesEveryEntryOnOneLineEach()
    {
        // The entries cover a comma in a phrase, line breaks in a replacement, and quotes. The
        // application and the learned source of two of them leave no trace in the expected text.
        const QList<DictionaryEntry> entries{
            entry(u"a,b"_s, u"c"_s),
            entry(u"地址"_s, u"第一行\r\n第二行\u2028末"_s, DictionaryEntrySource::manual, u"org.gnome.Notes"_s),
            entry(u"沐禾"_s, u"\"Sovri\""_s, DictionaryEntrySource::learned)};
        const QString text = DictionaryCSVExchange::exportText(entries);
        // Nothing is quoted or escaped: "a,b" with "c" becomes a,b,c. Every line break character
        // turns into one space, so \r\n gives two and U+2028 gives one, which keeps an entry on a
        // single line.
        QCOMPARE(text, u"phrase,replacement\na,b,c\n地址,第一行  第二行 末\n沐禾,\"Sovri\"\n"_s);
        DictionaryCSVExchange::writeExportFile(path("out.csv"), text);
        QFile file(path("out.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The export starts without a byte order mark, although the import accepts a file that has
        // one.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // One header line and three entry lines, each closed by its own newline.
        QCOMPARE(bytes.count('\n'), 4);
        QVERIFY(bytes.endsWith('\n'));
        QCOMPARE(QString::fromUtf8(bytes), text);
    }

    void importReadsUpToTheLimitOnly_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("2,000,000 bytes") << qint64(2'000'000) << true;
        QTest::newRow("2,000,001 bytes") << qint64(2'000'001) << false;
    }
    void importReadsUpToTheLimitOnly()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        QByteArray bytes = "phrase,replacement\n";
        // The header takes 19 bytes and the last newline one, so for 2,000,000 bytes the filler is
        // 1,999,980 letters.
        bytes += QByteArray(size - bytes.size() - 1, 'a');
        bytes += '\n';
        QCOMPARE(bytes.size(), size);
        write(path("big.csv"), bytes);
        // Both directions are caught: an oversized file that is read fails at the check of the
        // flag, and a refusal of the file at the limit fails in the handler.
        try {
            QCOMPARE(DictionaryCSVExchange::readImportFile(path("big.csv")).size(), size);
            QVERIFY(read);
        } catch (const DictionaryCSVFileError& error) {
            QVERIFY(!read);
            QCOMPARE(error.kind(), DictionaryCSVFileError::Kind::tooLarge);
        }
    }

    void importRefusesAFifoAtOnce()
    {
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
        // owner may read it, so the refusal comes from the file's type and not from its
        // permissions.
        const QByteArray fifo = QFile::encodeName(path("pipe"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        try {
            DictionaryCSVExchange::readImportFile(path("pipe"));
            QFAIL("a FIFO was read");
        } catch (const DictionaryCSVFileError& error) {
            QCOMPARE(error.kind(), DictionaryCSVFileError::Kind::notRegularFile);
        }
    }

    // Through the session: what the user reads, and nothing imported.
    void importFailuresLeaveTheirText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The bytes FF and FE occur nowhere in valid UTF-8, so this row fails whatever the decoder
        // makes of the rest.
        QTest::newRow("invalid UTF-8") << QByteArray("phrase\nab\xff\xfe\n")
                                       << u"词典导入失败：文件不是有效的 UTF-8 文本"_s;
        QTest::newRow("too large") << QByteArray(2'000'001, 'a') << u"词典导入失败：CSV 文件不能超过 2 MB"_s;
        QTest::newRow("header only") << QByteArray("phrase,replacement\n")
                                     << u"词典导入失败：CSV 文件中没有可导入的词条"_s;
        // An empty error text marks the row that must succeed. Its byte order mark must not end up
        // in the header's first column name.
        QTest::newRow("valid") << QByteArray("\xEF\xBB\xBFphrase,replacement\nopen ai,OpenAI\n") << QString();
    }
    void importFailuresLeaveTheirText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        write(path("in.csv"), bytes);
        DictionaryCSVExchange exchange;
        exchange.setSessionObject(m_fixture.session.get());
        QSignalSpy finished(&exchange, &DictionaryCSVExchange::importFinished);
        QSignalSpy busy(&exchange, &DictionaryCSVExchange::isBusyChanged);
        exchange.importFile(QUrl::fromLocalFile(path("in.csv")));
        // Busy while the file is read; on a loaded machine the read may be over before the call
        // returns, so both changes are counted rather than the state right after it.
        QTRY_COMPARE(finished.size(), 1);
        // One change to busy and one back.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(finished.at(0).at(0).toBool(), error.isEmpty());
        QCOMPARE(m_fixture.session->currentError().value_or(QString()), error);
        // The one valid row stores its single entry; a failed import stores none.
        QCOMPARE(m_fixture.twins->dictionary->stored.size(), error.isEmpty() ? 1 : 0);
        QVERIFY(!exchange.isBusy());
    }

    void aFailedExportSaysSo()
    {
        m_fixture.session->setDictionaryEntries({entry(u"a"_s, u"a"_s)});
        DictionaryCSVExchange exchange;
        exchange.setSessionObject(m_fixture.session.get());
        QSignalSpy finished(&exchange, &DictionaryCSVExchange::exportFinished);
        // The folder "missing" is never created, so the file cannot be opened for writing. The
        // session holds an entry, so the failure does not come from an empty dictionary.
        exchange.exportFile(QUrl::fromLocalFile(path("missing/out.csv")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // Only the beginning is compared; the reason that follows it is left open.
        QVERIFY(m_fixture.session->currentError().value_or(QString()).startsWith(u"词典导出失败："_s));
        QVERIFY(!QFile::exists(path("missing/out.csv")));
    }
};

QTEST_MAIN(DictionaryCSVExchangeTest)
#include "tst_dictionarycsvexchange.moc"
