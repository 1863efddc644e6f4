#pragma once

#include <string>
#include <string_view>

namespace sovri {

// Token pieces can end inside a UTF-8 character. This buffer passes on whole characters and keeps
// an unfinished one until its last byte arrives; bytes that can never form a character pass as
// they are, so that nothing is lost or held for ever.
class Utf8PieceBuffer {
public:
    std::string push(std::string_view bytes)
    {
        m_pending.append(bytes);
        const std::size_t keep = unfinishedTail(m_pending);
        std::string out = m_pending.substr(0, m_pending.size() - keep);
        m_pending.erase(0, m_pending.size() - keep);
        return out;
    }

    std::string flush()
    {
        std::string out;
        out.swap(m_pending);
        return out;
    }

    bool empty() const { return m_pending.empty(); }

private:
    // The length of a trailing character whose lead byte promises more bytes than are there.
    static std::size_t unfinishedTail(std::string_view text)
    {
        const std::size_t size = text.size();
        for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
            const auto byte = static_cast<unsigned char>(text[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: look further back for its lead
            std::size_t length = 1;
            if ((byte & 0xE0) == 0xC0)
                length = 2;
            else if ((byte & 0xF0) == 0xE0)
                length = 3;
            else if ((byte & 0xF8) == 0xF0)
                length = 4;
            return length > back ? back : 0;
        }
        return 0;
    }

    std::string m_pending;
};

} // namespace sovri
