#pragma once

#include "core/model/device/LanguageResourceStatus.h"
#include "intelligence/hub/ModelHubClient.h"
#include "linux/speech/WhisperSpeechModels.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace sovri {

// The speech model and the voice-activity model of recognition, downloaded once from the model hub
// into the data folder's Models/speech/ (resumed, with progress, checked against the listing's
// SHA-256). A file counts as present only under its final name, which the hub client gives it
// after the check; a partial download never does. One download runs at a time; callers that ask
// meanwhile join it. Lives on its owner's thread.
class WhisperSpeechResources : public QObject {
    Q_OBJECT

public:
    struct Files {
        QString speechModel;
        QString voiceActivityModel;
    };

    WhisperSpeechResources(QString folder, QUrl hubBaseAddress,
                           WhisperModelFile speechModel = WhisperSpeechModels::speech(),
                           WhisperModelFile voiceActivityModel = WhisperSpeechModels::voiceActivity(),
                           QObject *parent = nullptr);
    ~WhisperSpeechResources() override;

    // Never fails: unsupported, ready, downloading or available.
    LanguageResourceStatus status(const QString &localeIdentifier) const;
    // Downloads what is missing, then answers the status. Throws SovriError for an unsupported
    // language and the hub's error for a failed download.
    QCoro::Task<LanguageResourceStatus> prepare(QString localeIdentifier);
    // The files, downloaded first when missing (the asset step of every capture).
    QCoro::Task<Files> ensureFiles();

    bool arePresent() const;
    Files files() const;
    // While a download runs: its figures over both files.
    std::optional<ModelHubProgress> progress() const { return m_progress; }

signals:
    void progressChanged();

private:
    QCoro::Task<> download(std::shared_ptr<QPromise<void>> promise);
    QString pathOf(const WhisperModelFile &file) const;

    QString m_folder;
    QUrl m_hub;
    WhisperModelFile m_speech;
    WhisperModelFile m_voiceActivity;
    std::optional<QFuture<void>> m_download;
    std::optional<ModelHubProgress> m_progress;
};

} // namespace sovri
