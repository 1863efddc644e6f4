#pragma once

#include <QString>

namespace sovri {

// OpenCC's traditional-to-simplified conversion, for the traditional forms a multilingual model
// still writes when simplified Chinese was asked. Text without such forms comes back unchanged.
class SimplifiedChineseConverter {
public:
    SimplifiedChineseConverter();
    ~SimplifiedChineseConverter();
    SimplifiedChineseConverter(const SimplifiedChineseConverter &) = delete;
    SimplifiedChineseConverter &operator=(const SimplifiedChineseConverter &) = delete;

    // False when OpenCC's tables could not be opened; convert then returns the text unchanged.
    bool isAvailable() const { return m_handle != nullptr; }
    QString convert(const QString &text) const;

private:
    void *m_handle = nullptr;
};

} // namespace sovri
