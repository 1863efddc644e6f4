/*
 * Makes, hashes and stores the price of a model. Prices built in code pass through the
 * constructor, which cleans the three per-million amounts, while prices read from JSON are
 * assigned field by field and bypass it. Equality, hash, encoder and decoder cover the same six
 * fields, so a new field has to be added to the last three by hand.
 */
#include "core/model/ai/AIModelPrice.h"

#include "core/model/Hashing.h"

namespace sovri {

namespace {

// Written so that NaN, which compares false, also becomes 0.
double nonNegative(double price) { return price >= 0 ? price : 0.0; }

}  // namespace

QString symbol(AIUsageCurrency currency)
{
    // Any currency other than cny gets the dollar sign, so a third currency needs its own branch.
    return currency == AIUsageCurrency::cny ? QStringLiteral("¥") : QStringLiteral("$");
}

AIModelPrice::AIModelPrice(QString modelIdentifier, AIUsageCurrency currency, double inputPerMillion,
                           double cachedInputPerMillion, double outputPerMillion,
                           std::optional<double> offPeakFactor)
    : modelIdentifier(std::move(modelIdentifier)),
      currency(currency),
      inputPerMillion(nonNegative(inputPerMillion)),
      cachedInputPerMillion(nonNegative(cachedInputPerMillion)),
      outputPerMillion(nonNegative(outputPerMillion)),
      offPeakFactor(offPeakFactor)
{
}

// Hashes the identifier as stored, to agree with equality: "Model-A" and "model-a" share an id()
// but are different values here.
size_t qHash(const AIModelPrice& value, size_t seed)
{
    return hashing::all(seed, value.modelIdentifier, value.currency, value.inputPerMillion,
                        value.cachedInputPerMillion, value.outputPerMillion, value.offPeakFactor);
}

namespace json {

template<> QJsonValue encode(const AIModelPrice& value)
{
    return ObjectWriter()
        .set(QStringLiteral("modelIdentifier"), value.modelIdentifier)
        .set(QStringLiteral("currency"), value.currency)
        .set(QStringLiteral("inputPerMillion"), value.inputPerMillion)
        .set(QStringLiteral("cachedInputPerMillion"), value.cachedInputPerMillion)
        .set(QStringLiteral("outputPerMillion"), value.outputPerMillion)
        .setOptional(QStringLiteral("offPeakFactor"), value.offPeakFactor);
}

template<> AIModelPrice decode<AIModelPrice>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Starting from the default constructor keeps the stored numbers: an input price of -2 stays
    // -2 instead of becoming 0.
    AIModelPrice price;
    price.modelIdentifier = reader.required<QString>(QStringLiteral("modelIdentifier"));
    price.currency = reader.required<AIUsageCurrency>(QStringLiteral("currency"));
    price.inputPerMillion = reader.required<double>(QStringLiteral("inputPerMillion"));
    price.cachedInputPerMillion = reader.required<double>(QStringLiteral("cachedInputPerMillion"));
    price.outputPerMillion = reader.required<double>(QStringLiteral("outputPerMillion"));
    // The one field that may be missing, matching setOptional in the encoder.
    price.offPeakFactor = reader.optional<double>(QStringLiteral("offPeakFactor"));
    return price;
}

}  // namespace json
}  // namespace sovri
