#pragma once

#include "app/panel/MenuBarPanelPresentation.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/history/HistoryEntry.h"
#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace sovri {

class AppSession;
class MenuBarPanelFocus;

// What the tray panel shows and does, over the session: the status capsule, the permission rows,
// the two quick-action tiles, the latest result and its copy feedback, the usage line with
// today's AI cost, and the two pickers. Texts are in the session's interface language; the usage
// line's texts are styled text with their figures in bold, every run escaped.
//
// Every value notifies `changed` whenever a session value it reads changes. User-interface thread
// only.
class MenuBarPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(sovri::MenuBarPanelFocus* focus READ focus WRITE setFocus NOTIFY focusChanged)

    // Header
    Q_PROPERTY(QString status READ qmlStatus NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // {permission: case name, text}, the microphone first.
    Q_PROPERTY(QVariantList missingPermissions READ qmlMissingPermissions NOTIFY changed)
    Q_PROPERTY(QString openSettingsTitle READ openSettingsTitle NOTIFY changed)

    // Tiles: {kind: case name, title, hint (a shortcut's display name, or "")}
    Q_PROPERTY(QVariantMap dictationTile READ dictationTile NOTIFY changed)
    Q_PROPERTY(QVariantMap translationTile READ translationTile NOTIFY changed)

    // Latest result
    Q_PROPERTY(bool hasLatestResult READ hasLatestResult NOTIFY changed)
    Q_PROPERTY(QString latestResultText READ latestResultText NOTIFY changed)
    Q_PROPERTY(QString latestResultApplicationName READ latestResultApplicationName NOTIFY changed)
    Q_PROPERTY(QString latestResultBundleIdentifier READ latestResultBundleIdentifier NOTIFY changed)
    Q_PROPERTY(QString latestResultOrigin READ latestResultOrigin NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(QString pasteTitle READ pasteTitle NOTIFY changed)
    Q_PROPERTY(bool canPaste READ canPaste NOTIFY changed)

    // Usage line
    Q_PROPERTY(QString usageCountText READ usageCountText NOTIFY changed)
    Q_PROPERTY(QString usageWordsText READ usageWordsText NOTIFY changed)
    Q_PROPERTY(QString usageCostText READ usageCostText NOTIFY changed)
    Q_PROPERTY(bool hasAICost READ hasAICost NOTIFY changed)
    Q_PROPERTY(QString usageAccessibleText READ usageAccessibleText NOTIFY changed)
    Q_PROPERTY(QString aiCostText READ aiCostText NOTIFY changed)

    // Pickers: {label, uid (null for the default)}; {label, value, enabled}
    Q_PROPERTY(bool pickersEnabled READ pickersEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList microphoneChoices READ microphoneChoices NOTIFY changed)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY changed)
    Q_PROPERTY(QVariantList modeChoices READ modeChoices NOTIFY changed)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)

public:
    // How long "已复制" stays after a copy.
    static constexpr std::chrono::milliseconds copiedMarkerDuration{1500};

    explicit MenuBarPanelModel(QObject* parent = nullptr);
    ~MenuBarPanelModel() override;

    AppSession* session() const { return m_session; }
    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    void setSession(AppSession* session);
    MenuBarPanelFocus* focus() const { return m_focus; }
    void setFocus(MenuBarPanelFocus* focus);

    MenuBarPanelPresentation::Status status() const;
    QString qmlStatus() const { return MenuBarPanelPresentation::caseName(status()); }
    QString statusText() const;
    QVariantList qmlMissingPermissions() const;
    QString openSettingsTitle() const;
    MenuBarPanelPresentation::Tile tileKind(CaptureMode mode) const;
    QVariantMap tile(CaptureMode mode) const;
    QVariantMap dictationTile() const { return tile(CaptureMode::dictation); }
    QVariantMap translationTile() const { return tile(CaptureMode::translation); }
    // The display name of the first shortcut of `action`, in stored order.
    std::optional<QString> hotkeyDisplayName(HotkeyAction action) const;

    // The newest recent entry with a final text.
    std::optional<HistoryEntry> latestResultEntry() const;
    bool hasLatestResult() const { return latestResultEntry().has_value(); }
    QString latestResultText() const;
    QString latestResultApplicationName() const;
    QString latestResultBundleIdentifier() const;
    QString latestResultOrigin() const;
    QString copyTitle() const;
    QString pasteTitle() const;
    bool canPaste() const { return status() == MenuBarPanelPresentation::Status::ready; }

    QString usageCountText() const;
    QString usageWordsText() const;
    QString usageCostText() const;
    bool hasAICost() const { return m_aiCostText.has_value(); }
    QString usageAccessibleText() const;
    QString aiCostText() const { return m_aiCostText.value_or(QString()); }

    bool pickersEnabled() const;
    QVariantList microphoneChoices() const;
    int microphoneIndex() const;
    QVariantList modeChoices() const;
    int modeIndex() const;

    // Each show of the panel: the frontmost application as the target, then the microphones and
    // today's AI cost read again.
    Q_INVOKABLE void refreshOnShow();
    QCoro::Task<> refreshAICost();
    // A tile's press, by its capture mode's case name.
    Q_INVOKABLE void performTile(const QString& mode);
    void performTile(CaptureMode mode);
    Q_INVOKABLE void copyLatestResult();
    Q_INVOKABLE void pasteLatestResult();
    Q_INVOKABLE void selectMicrophone(int index);
    Q_INVOKABLE void selectMode(const QString& mode);
    // The kit's glyph of that raw value, for SovriGlyphView (whose enumeration does not reach
    // this module's views).
    Q_INVOKABLE static int glyph(const QString& rawValue);

signals:
    void sessionChanged();
    void focusChanged();
    void changed();

private:
    QString localized(const char* key) const;
    QString markupText(const char* key, const QString& argument) const;
    void scheduleMinuteTick();
    static QCoro::Task<> runRefreshOnShow(QPointer<MenuBarPanelModel> self);
    static QCoro::Task<> clearCopiedMarker(QPointer<MenuBarPanelModel> self, QUuid entry);

    QPointer<AppSession> m_session;
    QPointer<MenuBarPanelFocus> m_focus;
    std::optional<QString> m_aiCostText;
    std::optional<QUuid> m_copiedEntryID;
    QList<QMetaObject::Connection> m_connections;
    // The origin line's "how long ago" moves on at each full minute.
    QTimer m_minuteTick;
};

}  // namespace sovri
