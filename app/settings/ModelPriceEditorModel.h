#pragma once

#include "core/model/ai/AIModelPrice.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// The price sheet of one model: loads the price the table finds (the user's before the built-in
// one), saves the edited prices as the user's override and removes it again. The override is
// stored under the identifier as opened but trimmed, which is how the table looks it up. Prices
// are shown and read in the system's number format with up to four decimals; a negative or
// unreadable price is saved as 0. The off-peak factor passes through. User-interface thread only.
class ModelPriceEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sovri::AppSession* session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(QString modelIdentifier READ modelIdentifier WRITE setModelIdentifier NOTIFY changed)
    // "cny" or "usd".
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY changed)
    Q_PROPERTY(double input MEMBER m_input NOTIFY changed)
    Q_PROPERTY(double cachedInput MEMBER m_cachedInput NOTIFY changed)
    Q_PROPERTY(double output MEMBER m_output NOTIFY changed)
    Q_PROPERTY(bool canRestoreDefault READ canRestoreDefault NOTIFY changed)

public:
    explicit ModelPriceEditorModel(QObject* parent = nullptr);

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    const QString& modelIdentifier() const { return m_modelIdentifier; }
    void setModelIdentifier(const QString& identifier);
    QString currency() const;
    void setCurrency(const QString& currency);
    bool hasOverride() const;
    bool canRestoreDefault() const;
    void setNumberLocale(const QLocale& locale) { m_numberLocale = locale; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void save();
    Q_INVOKABLE void restoreDefault();
    // The system's number format, 0 to 4 decimals.
    Q_INVOKABLE QString formatPrice(double value) const;
    // A text as typed: not a number gives 0 (a lone "-" included).
    Q_INVOKABLE double parsePrice(const QString& text) const;

signals:
    void changed();

private:
    QString key() const;

    QPointer<AppSession> m_session;
    QString m_modelIdentifier;
    AIUsageCurrency m_currency = AIUsageCurrency::cny;
    double m_input = 0;
    double m_cachedInput = 0;
    double m_output = 0;
    std::optional<double> m_offPeakFactor;
    QLocale m_numberLocale = QLocale::system();
};

}  // namespace sovri
