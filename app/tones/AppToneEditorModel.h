#pragma once

#include "core/async/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// The state of one tone editor: the draft, the sample and the try-out with the AI. The page
// builds one per edited tone; when it goes, its try-out is cancelled and a late result is dropped.
class AppToneEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    // defaultTone, app or pending.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY targetChanged)
    Q_PROPERTY(QString bundleIdentifier READ bundleIdentifier WRITE setBundleIdentifier NOTIFY targetChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY targetChanged)
    // The stored instruction; the draft starts from the first value given.
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY targetChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString sample READ sample WRITE setSample NOTIFY sampleChanged)
    Q_PROPERTY(QString previewedSample READ previewedSample NOTIFY previewChanged)
    // The AI's text of the last try-out, while there is one.
    Q_PROPERTY(bool hasPreviewResult READ hasPreviewResult NOTIFY previewChanged)
    Q_PROPERTY(QString previewResult READ previewResult NOTIFY previewChanged)
    Q_PROPERTY(bool previewFailed READ previewFailed NOTIFY previewChanged)
    Q_PROPERTY(bool isPreviewing READ isPreviewing NOTIFY previewChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(bool canTryOut READ canTryOut NOTIFY canSaveChanged)

public:
    explicit AppToneEditorModel(QObject* parent = nullptr);
    ~AppToneEditorModel() override;

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    const QString& kind() const { return m_kind; }
    void setKind(const QString& value);
    const QString& bundleIdentifier() const { return m_bundleIdentifier; }
    void setBundleIdentifier(const QString& value);
    const QString& name() const { return m_name; }
    void setName(const QString& value);
    const QString& instruction() const { return m_instruction; }
    void setInstruction(const QString& value);
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& value);
    const QString& sample() const { return m_sample; }
    void setSample(const QString& value);
    const QString& previewedSample() const { return m_previewedSample; }
    bool hasPreviewResult() const { return m_previewResult.has_value(); }
    QString previewResult() const { return m_previewResult.value_or(QString()); }
    bool previewFailed() const { return m_previewFailed; }
    bool isPreviewing() const { return m_isPreviewing; }
    bool canSave() const;
    bool canTryOut() const;
    // The draft as "保存" hands it over.
    Q_INVOKABLE QString trimmedDraft() const;
    Q_INVOKABLE void tryOut();

signals:
    void sessionChanged();
    void targetChanged();
    void draftChanged();
    void sampleChanged();
    void previewChanged();
    void canSaveChanged();

private:
    QPointer<AppSession> m_session;
    QString m_kind = QStringLiteral("defaultTone");
    QString m_bundleIdentifier;
    QString m_name;
    QString m_instruction;
    bool m_instructionGiven = false;
    QString m_draft;
    QString m_sample;
    QString m_previewedSample;
    std::optional<QString> m_previewResult;
    bool m_previewFailed = false;
    bool m_isPreviewing = false;
    std::optional<CancellationToken> m_previewToken;
};

}  // namespace sovri
