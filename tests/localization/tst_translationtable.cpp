/*
 * Compares the English translation table with the texts the sources use. One test runs lupdate
 * over the source folders into a scratch .ts file and looks up each text it finds in the table;
 * the other walks the table itself and compares the numbered placeholders of a finished
 * translation with those of its source text. Both read .ts files through one XML reader, which
 * keys its hash by source text alone and reports failure through a string that the tests check
 * before they use the hash.
 */
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

struct Entry {
    QString context;
    QString translation;
    // Set only for a non-empty translation without a type attribute, so type="unfinished" and an
    // empty text both leave it false.
    bool finished = false;
};

// The messages of a .ts file by source text; vanished and obsolete ones are left out.
QHash<QString, Entry> readTable(const QString& path, QString* error)
{
    QHash<QString, Entry> entries;
    QFile file(path);
    // The hash returned here is as empty as that of a table without messages; only the error text
    // tells the two apart.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return entries;
    }
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        // A context's name stands before its messages in a .ts file, so this value holds for the
        // messages up to the next name.
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // Read before the element's text: readElementText moves the reader on to the end tag,
            // where the attributes are gone.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString translation = xml.readElementText();
            // The insert replaces, so a source text found in two contexts keeps the later one.
            if (type != QLatin1String("vanished") && type != QLatin1String("obsolete"))
                entries.insert(source, {context, translation, type.isEmpty() && !translation.isEmpty()});
        }
    }
    // A parse error also ends the loop above; what was read until then is returned along with the
    // error.
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

// Qt's numbered placeholders, %1 and %L1 alike, as a set.
QSet<QString> placeholders(const QString& text)
{
    // "%2 of %L1" gives {1, 2}: a translation may move or repeat a placeholder, but not drop one
    // or add another.
    static const QRegularExpression placeholder(QStringLiteral("%L?(\\d+)"));
    QSet<QString> found;
    for (const auto& match : placeholder.globalMatch(text))
        found.insert(match.captured(1));
    return found;
}

const QString sourceDir = QStringLiteral(SOVRI_SOURCE_DIR);
const QString tablePath = sourceDir + QStringLiteral("/resources/translations/sovri_en.ts");

}  // namespace

class TranslationTableTest : public QObject {
    Q_OBJECT

private slots:
    void everyTextTheSourcesUseIsTranslated();
    void translationsKeepThePlaceholders();
};

// The same scan as scripts/update-translations, into a scratch file.
void TranslationTableTest::everyTextTheSourcesUseIsTranslated()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString scanned = scratch.filePath(QStringLiteral("scan.ts"));
    QProcess lupdate;
    lupdate.setWorkingDirectory(sourceDir);
    // Puts lupdate's error output into what readAll returns for the failure message below.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(SOVRI_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-extensions"),
                   QStringLiteral("cpp,h,qml,js"), QStringLiteral("core"), QStringLiteral("intelligence"), QStringLiteral("linux"),
                   QStringLiteral("app"), QStringLiteral("-ts"), scanned});
    QVERIFY(lupdate.waitForFinished(60000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());

    QString error;
    const QHash<QString, Entry> found = readTable(scanned, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QHash<QString, Entry> table = readTable(tablePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A text of the sources, so that an empty scan cannot pass.
    QVERIFY(found.contains(QStringLiteral("模型仓库含有不安全的文件路径")));
    QStringList problems;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (it->context != QLatin1String("Localizable"))
            problems << QStringLiteral("context %1, not Localizable: %2").arg(it->context, it.key());
        const auto entry = table.constFind(it.key());
        if (entry == table.cend())
            problems << QStringLiteral("missing: %1").arg(it.key());
        else if (!entry->finished)
            problems << QStringLiteral("unfinished: %1").arg(it.key());
    }
    // QHash has no fixed order; sorting keeps the report the same from run to run.
    problems.sort();
    QVERIFY2(problems.isEmpty(),
             qPrintable(QStringLiteral("run scripts/update-translations and translate:\n") + problems.join(u'\n')));
}

void TranslationTableTest::translationsKeepThePlaceholders()
{
    QString error;
    const QHash<QString, Entry> table = readTable(tablePath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!table.isEmpty());
    QStringList problems;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it->context != QLatin1String("Localizable"))
            problems << QStringLiteral("context %1: %2").arg(it->context, it.key());
        // The two-argument arg fills both places in one pass, so a %1 inside the source text is
        // printed as it stands.
        if (it->finished && placeholders(it->translation) != placeholders(it.key()))
            problems << QStringLiteral("%1 → %2").arg(it.key(), it->translation);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QTEST_GUILESS_MAIN(TranslationTableTest)

#include "tst_translationtable.moc"
