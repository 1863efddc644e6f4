/*
 * Keeps a tone draft beside the stored instruction, derives from them whether saving or trying out
 * is possible, and runs try-outs through the session. The property setters ignore an equal value
 * and otherwise emit a signal, from which canSaveChanged follows for what canSave() and
 * canTryOut() depend on. tryOut() takes trimmed copies of the inputs and hands them to a coroutine
 * with a token. That coroutine writes its result back only while the model lives and the token is
 * not cancelled, so a superseded run cannot overwrite a newer one.
 */
#include "app/tones/AppToneEditorModel.h"

#include "app/session/AppSession.h"
#include "core/text/UnicodeText.h"


namespace sovri {

AppToneEditorModel::AppToneEditorModel(QObject* parent)
    : QObject(parent), m_sample(QStringLiteral("嗯那个晚上一起吃饭吗我大概八点到你们先点吧"))
{
    // canSave() and canTryOut() are computed on each read, so QML learns of a change only through
    // this forwarding. previewChanged belongs here because m_isPreviewing blocks canTryOut().
    for (auto changed : {&AppToneEditorModel::draftChanged, &AppToneEditorModel::sampleChanged,
                         &AppToneEditorModel::targetChanged, &AppToneEditorModel::previewChanged})
        connect(this, changed, this, &AppToneEditorModel::canSaveChanged);
}

AppToneEditorModel::~AppToneEditorModel()
{
    if (m_previewToken)
        m_previewToken->cancel();
}

QObject* AppToneEditorModel::sessionObject() const
{
    return m_session.data();
}

void AppToneEditorModel::setSessionObject(QObject* object)
{
    // An object of another type casts to null, so passing one clears the session.
    AppSession* session = qobject_cast<AppSession*>(object);
    if (session == m_session)
        return;
    m_session = session;
    emit sessionChanged();
}

void AppToneEditorModel::setKind(const QString& value)
{
    if (value == m_kind)
        return;
    m_kind = value;
    emit targetChanged();
}

void AppToneEditorModel::setBundleIdentifier(const QString& value)
{
    if (value == m_bundleIdentifier)
        return;
    m_bundleIdentifier = value;
    emit targetChanged();
}

void AppToneEditorModel::setName(const QString& value)
{
    if (value == m_name)
        return;
    m_name = value;
    emit targetChanged();
}

void AppToneEditorModel::setInstruction(const QString& value)
{
    // The first value counts even when it equals the initial m_instruction, since it settles where
    // the draft starts. Later values leave the draft alone: after "a" and then "b" the draft is
    // still "a", and canSave() compares it with "b".
    const bool first = !m_instructionGiven;
    m_instructionGiven = true;
    if (value == m_instruction && !first)
        return;
    m_instruction = value;
    if (first && m_draft != value) {
        m_draft = value;
        emit draftChanged();
    }
    emit targetChanged();
}

void AppToneEditorModel::setDraft(const QString& value)
{
    if (value == m_draft)
        return;
    m_draft = value;
    // A new instruction makes the last result stale; a running try-out goes on.
    if (m_previewResult || m_previewFailed) {
        m_previewResult.reset();
        m_previewFailed = false;
        emit previewChanged();
    }
    emit draftChanged();
}

void AppToneEditorModel::setSample(const QString& value)
{
    if (value == m_sample)
        return;
    m_sample = value;
    emit sampleChanged();
}

QString AppToneEditorModel::trimmedDraft() const
{
    return UnicodeText::trimmed(m_draft);
}

bool AppToneEditorModel::canSave() const
{
    const QString draft = trimmedDraft();
    // Blanks around the draft are no change by themselves, as the trimmed text is compared. A
    // draft of blanks over the instruction "x" trims to empty, which can be saved for defaultTone
    // but not for another kind.
    if (draft == m_instruction)
        return false;
    return m_kind == QLatin1String("defaultTone") || !draft.isEmpty();
}

bool AppToneEditorModel::canTryOut() const
{
    return !m_isPreviewing && !trimmedDraft().isEmpty() && !UnicodeText::trimmed(m_sample).isEmpty();
}

void AppToneEditorModel::tryOut()
{
    const QString draft = trimmedDraft();
    const QString sample = UnicodeText::trimmed(m_sample);
    // A running try-out is no reason to refuse here, unlike in canTryOut(): it is cancelled below
    // and replaced.
    if (draft.isEmpty() || sample.isEmpty() || !m_session)
        return;
    if (m_previewToken)
        m_previewToken->cancel();
    // The member and the coroutine get the same token, which lets a later tryOut() or the
    // destructor cancel this run. All the state is set before previewChanged, so listeners see one
    // consistent start.
    const CancellationToken token;
    m_previewToken = token;
    m_isPreviewing = true;
    m_previewFailed = false;
    m_previewResult.reset();
    // Kept apart from m_sample, which may be edited while the result of this text is awaited or
    // shown.
    m_previewedSample = sample;
    emit previewChanged();
    ApplicationDescriptor application{m_bundleIdentifier, m_name, std::nullopt, std::nullopt, false};
    // The lambda captures nothing on purpose: parameters are stored in the coroutine's frame,
    // while captures would die with the temporary closure at the end of this statement. The
    // QPointers turn null if their object is destroyed during the wait.
    [](QPointer<AppToneEditorModel> self, QPointer<AppSession> session, ApplicationDescriptor target, QString instruction,
       QString text, CancellationToken cancel) -> QCoro::Task<> {
        std::optional<QString> result;
        if (session)
            result = co_await session->previewTone(std::move(target), std::move(instruction), std::move(text), cancel);
        // A cancelled try-out, or one whose editor is gone, changes nothing.
        if (!self || cancel.isCancelled())
            co_return;
        // An empty result, also the outcome when the session was already gone, counts as a
        // failure.
        self->m_previewResult = result;
        self->m_previewFailed = !result;
        self->m_isPreviewing = false;
        self->m_previewToken.reset();
        emit self->previewChanged();
    }(QPointer<AppToneEditorModel>(this), m_session, std::move(application), draft, sample, token);
}

}  // namespace sovri
