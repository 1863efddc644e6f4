/*
 * Wraps ICU's character break iterator in a cursor and builds the counting, cutting and splitting
 * functions on it. A cursor borrows an iterator from the pool of its thread, points it at the
 * text, and gives it back when destroyed. Most functions go forwards through forEach; last() walks
 * backwards from the end, so it need not visit the whole text. When no iterator can be had, the
 * cursor reports -1 and forEach hands over the remaining text as one cluster.
 */
#include "core/text/GraphemeClusters.h"

#include <unicode/ubrk.h>

#include <vector>

namespace sovri {

namespace {

// Opening a break iterator loads and clones rule data; each thread keeps the ones it has used.
// A pool rather than a single iterator, because cursors can nest (a visitor that counts clusters).
class IteratorPool {
public:
    ~IteratorPool()
    {
        for (UBreakIterator *iterator : m_free)
            ubrk_close(iterator);
    }

    UBreakIterator *acquire()
    {
        if (!m_free.empty()) {
            // The iterator leaves the pool while in use, so a nested cursor gets another one and
            // cannot disturb the outer position.
            UBreakIterator *iterator = m_free.back();
            m_free.pop_back();
            return iterator;
        }
        UErrorCode status = U_ZERO_ERROR;
        // Opened without text; each cursor sets its own before use.
        UBreakIterator *iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return U_SUCCESS(status) ? iterator : nullptr;
    }

    void release(UBreakIterator *iterator)
    {
        // Accepts null, so a cursor without an iterator can be destroyed like any other.
        if (iterator)
            m_free.push_back(iterator);
    }

private:
    std::vector<UBreakIterator *> m_free;
};

IteratorPool &pool()
{
    // One pool per thread needs no lock. An iterator returns to the pool of the thread that
    // destroys the cursor.
    thread_local IteratorPool instance;
    return instance;
}

} // namespace

GraphemeClusters::Cursor::Cursor(QStringView text)
    : m_iterator(pool().acquire())
    , m_size(text.size())
{
    if (!m_iterator)
        return;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(static_cast<UBreakIterator *>(m_iterator), reinterpret_cast<const UChar *>(text.utf16()),
                 int32_t(text.size()), &status);
    if (U_FAILURE(status)) {
        pool().release(static_cast<UBreakIterator *>(m_iterator));
        // Cleared so that the destructor does not release the same iterator a second time.
        m_iterator = nullptr;
    }
}

GraphemeClusters::Cursor::~Cursor()
{
    pool().release(static_cast<UBreakIterator *>(m_iterator));
}

qsizetype GraphemeClusters::Cursor::next()
{
    if (!m_iterator)
        return -1;
    const int32_t boundary = ubrk_next(static_cast<UBreakIterator *>(m_iterator));
    return boundary == UBRK_DONE ? -1 : qsizetype(boundary);
}

void GraphemeClusters::Cursor::toEnd()
{
    if (m_iterator)
        ubrk_last(static_cast<UBreakIterator *>(m_iterator));
}

qsizetype GraphemeClusters::Cursor::previous()
{
    if (!m_iterator)
        return -1;
    const int32_t boundary = ubrk_previous(static_cast<UBreakIterator *>(m_iterator));
    return boundary == UBRK_DONE ? -1 : qsizetype(boundary);
}

qsizetype GraphemeClusters::count(QStringView text)
{
    qsizetype clusters = 0;
    forEach(text, [&](qsizetype, qsizetype) { ++clusters; });
    return clusters;
}

QString GraphemeClusters::first(const QString &text, qsizetype n)
{
    // Needed because the visitor below takes a cluster before it tests the count, so n = 0 would
    // return one.
    if (n <= 0)
        return {};
    qsizetype end = 0;
    qsizetype taken = 0;
    forEach(text, [&](qsizetype start, qsizetype length) {
        end = start + length;
        // For "abc" and n = 2, the first visit gives 1 < 2 and goes on; the second gives 2 < 2 and
        // stops with end at 2.
        return ++taken < n;
    });
    return text.left(end);
}

QString GraphemeClusters::last(const QString &text, qsizetype n)
{
    if (n <= 0 || text.isEmpty())
        return {};
    Cursor cursor(text);
    cursor.toEnd();
    qsizetype start = text.size();
    // Stops at offset 0 when the text has fewer than n clusters, which returns all of it.
    for (qsizetype taken = 0; taken < n && start > 0; ++taken) {
        const qsizetype previous = cursor.previous();
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

QList<qsizetype> GraphemeClusters::boundaries(QStringView text)
{
    QList<qsizetype> result{0};
    forEach(text, [&](qsizetype start, qsizetype length) { result.append(start + length); });
    return result;
}

QStringList GraphemeClusters::split(const QString &text)
{
    QStringList result;
    forEach(text, [&](qsizetype start, qsizetype length) { result.append(text.mid(start, length)); });
    return result;
}

} // namespace sovri
