#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <type_traits>

namespace sovri {

// User-perceived characters (extended grapheme clusters). Every count of "characters" a user sees
// goes through here, so that a family emoji, a flag or e + U+0301 is one unit and never gets cut.
//
// Boundaries come from ICU's character break iterator: Qt 6.4's QTextBoundaryFinder splits a flag
// that follows an emoji into its two regional indicators.
class GraphemeClusters {
public:
    // Number of clusters in `text`.
    static qsizetype count(QStringView text);

    // The first / last `n` clusters (all of `text` when it has no more than `n`; empty for n <= 0).
    static QString first(const QString &text, qsizetype n);
    static QString last(const QString &text, qsizetype n);

    // UTF-16 offsets of every cluster boundary, from 0 to text.size() inclusive ({0} for "").
    static QList<qsizetype> boundaries(QStringView text);

    // The clusters themselves, in order.
    static QStringList split(const QString &text);

    // Walks the boundaries of one text forwards or backwards. The text must outlive the cursor.
    class Cursor {
    public:
        explicit Cursor(QStringView text);
        ~Cursor();
        Cursor(const Cursor &) = delete;
        Cursor &operator=(const Cursor &) = delete;

        // The next boundary after the current one, or -1 past the end (starts at 0).
        qsizetype next();
        // Moves to the end; then previous() walks backwards.
        void toEnd();
        // The boundary before the current one, or -1 before the start.
        qsizetype previous();

    private:
        void *m_iterator;
        qsizetype m_size;
    };

    // Calls `visit(start, length)` for each cluster, in order, with UTF-16 offsets into `text`.
    // Stops early when `visit` returns false (a visitor returning void runs to the end).
    template <typename Visitor>
    static void forEach(QStringView text, Visitor &&visit)
    {
        if (text.isEmpty())
            return;
        Cursor cursor(text);
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = cursor.next();
            if (end <= start)
                end = text.size();
            if constexpr (std::is_void_v<decltype(visit(start, end - start))>) {
                visit(start, end - start);
            } else {
                if (!visit(start, end - start))
                    return;
            }
            start = end;
        }
    }
};

} // namespace sovri
