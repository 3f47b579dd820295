// The pages read so far.
#include "story/backlog.h"

namespace dorokan {

void Backlog::add(const QString& page)
{
    if (m_pages.size() == kPages)
        m_pages.pop_front();
    m_pages.push_back(page.size() > kPageChars ? page.left(kPageChars) : page);
}

} // namespace dorokan
