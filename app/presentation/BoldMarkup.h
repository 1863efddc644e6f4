#pragma once

#include <QString>

namespace sovri {

// A localised, filled text whose `**…**` pairs mark bold runs, as styled text for a view: each
// run escaped, the bold ones in <b>. A text with an unbalanced marker is shown as it stands,
// asterisks included (escaped all the same).
QString boldMarkupStyledText(const QString& text);
// The same text without its markers, for assistive technology; unbalanced ones stay.
QString boldMarkupPlainText(const QString& text);

}  // namespace sovri
