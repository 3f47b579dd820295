// The pages read so far, newest last, for reading back.
#pragma once

#include <QString>

#include <cstddef>
#include <deque>

namespace dorokan {

class Backlog {
public:
    // Keeps this many pages; the oldest goes when one more comes.
    static constexpr std::size_t kPages = 200;
    // A page longer than this is kept cut: the label never shows that much of it, and a hostile
    // script's endless lines must not pile up here.
    static constexpr qsizetype kPageChars = 16384;

    void add(const QString& page);
    std::size_t size() const { return m_pages.size(); }
    // The page this many back from the newest: 0 is the newest.
    const QString& back(std::size_t n) const { return m_pages[m_pages.size() - 1 - n]; }

private:
    std::deque<QString> m_pages;
};

} // namespace dorokan
