#pragma once

#include "core/model/ApplicationDescriptor.h"
#include "core/model/Json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace sovri {

enum class ApplicationPickerSectionKind { frequent, running, installed };

// One section of the application picker; a result never holds two sections of one kind, and
// never an empty one.
struct ApplicationPickerSection {
    ApplicationPickerSectionKind kind = ApplicationPickerSectionKind::frequent;
    QList<ApplicationDescriptor> applications; // in display order

    ApplicationPickerSectionKind id() const { return kind; }

    friend bool operator==(const ApplicationPickerSection &, const ApplicationPickerSection &) = default;
};

size_t qHash(const ApplicationPickerSection &value, size_t seed = 0);

// Turns the catalogue, the dictation counts per application and the search text into the picker's
// sections: the applications dictated into most, then the running ones, then the installed ones.
class ApplicationPickerGrouping {
public:
    static constexpr qsizetype maximumFrequent = 8;

    static QList<ApplicationPickerSection> sections(const QList<ApplicationDescriptor> &applications,
                                                    const QHash<QString, qint64> &dictationCounts,
                                                    const QSet<QString> &excludedBundleIdentifiers,
                                                    const QString &query);
};

} // namespace sovri

SOVRI_JSON_ENUM(sovri::ApplicationPickerSectionKind, {sovri::ApplicationPickerSectionKind::frequent, "frequent"},
                {sovri::ApplicationPickerSectionKind::running, "running"},
                {sovri::ApplicationPickerSectionKind::installed, "installed"})
