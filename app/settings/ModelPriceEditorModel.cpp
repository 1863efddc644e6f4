/*
 * Holds an editable copy of one model's prices between a view and the session's preferences. The
 * session and the identifier must be set before load(), because their setters only emit changed()
 * and leave the price fields alone. save() and restoreDefault() pass the result to the session;
 * its preferencesChanged comes back as changed() without reloading, so edits in progress survive.
 */
#include "app/settings/ModelPriceEditorModel.h"

#include "app/session/AppSession.h"
#include "core/intelligence/AIModelPriceTable.h"

#include <cmath>

namespace sovri {

ModelPriceEditorModel::ModelPriceEditorModel(QObject* parent) : QObject(parent) {}

void ModelPriceEditorModel::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (session)
        connect(session, &AppSession::preferencesChanged, this, &ModelPriceEditorModel::changed);
    emit changed();
}

void ModelPriceEditorModel::setModelIdentifier(const QString& identifier)
{
    if (m_modelIdentifier == identifier)
        return;
    m_modelIdentifier = identifier;
    emit changed();
}

QString ModelPriceEditorModel::currency() const { return json::caseName(m_currency); }

void ModelPriceEditorModel::setCurrency(const QString& currency)
{
    // Unknown names are ignored. Only the currency changes; the amounts are not converted.
    if (const auto value = json::caseNamed<AIUsageCurrency>(currency); value && *value != m_currency) {
        m_currency = *value;
        emit changed();
    }
}

QString ModelPriceEditorModel::key() const { return m_modelIdentifier.trimmed().toLower(); }

bool ModelPriceEditorModel::hasOverride() const
{
    if (!m_session)
        return false;
    // Matched in trimmed lower case: " My-Model " looks for "my-model".
    const QString wanted = key();
    const auto& prices = m_session->preferences().modelPrices;
    return std::any_of(prices.begin(), prices.end(), [&](const AIModelPrice& price) { return price.id() == wanted; });
}

bool ModelPriceEditorModel::canRestoreDefault() const
{
    // Both are needed: without a built-in price, removing the override would leave nothing to
    // restore.
    return hasOverride() && AIModelPriceTable().builtInPrice(m_modelIdentifier).has_value();
}

void ModelPriceEditorModel::load()
{
    // Without a session only the built-in prices are searched. A model with no price at all starts
    // with zeros in cny.
    const AIModelPriceTable table(m_session ? m_session->preferences().modelPrices : QList<AIModelPrice>{});
    const std::optional<AIModelPrice> price = table.price(m_modelIdentifier);
    m_currency = price ? price->currency : AIUsageCurrency::cny;
    m_input = price ? price->inputPerMillion : 0;
    m_cachedInput = price ? price->cachedInputPerMillion : 0;
    m_output = price ? price->outputPerMillion : 0;
    m_offPeakFactor = price ? price->offPeakFactor : std::nullopt;
    emit changed();
}

void ModelPriceEditorModel::save()
{
    if (!m_session)
        return;
    // Checked here and not only in parsePrice(), since a view can write the price properties
    // directly.
    const auto valid = [](double value) { return std::isfinite(value) && value > 0 ? value : 0.0; };
    // Trimmed, so that the table's trimmed lookup finds it; letter case as opened.
    m_session->saveModelPrice(AIModelPrice(m_modelIdentifier.trimmed(), m_currency, valid(m_input),
                                           valid(m_cachedInput), valid(m_output), m_offPeakFactor));
}

void ModelPriceEditorModel::restoreDefault()
{
    // The fields keep the removed prices until load() is called again.
    if (m_session)
        m_session->removeModelPrice(m_modelIdentifier.trimmed());
}

QString ModelPriceEditorModel::formatPrice(double value) const
{
    // With a point as separator, 2.5 becomes "2.5000" and then "2.5"; 100 becomes "100.0000", then
    // "100." and "100". The loop stops at the separator, so zeros of the whole part stay.
    QString text = m_numberLocale.toString(value, 'f', 4);
    const QChar point = m_numberLocale.decimalPoint().front();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    return text;
}

double ModelPriceEditorModel::parsePrice(const QString& text) const
{
    bool ok = false;
    const double value = m_numberLocale.toDouble(text.trimmed(), &ok);
    // The locale also reads words such as "inf" and "nan" as numbers, hence the finite check.
    // Negative values pass here and become 0 in save().
    return ok && std::isfinite(value) ? value : 0;
}

}  // namespace sovri
