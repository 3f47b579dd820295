// Test texts to code page 932 through glibc's iconv, the table the game decodes with.
#include "tests/kit/cp932.h"

#include <iconv.h>

#include <stdexcept>

namespace dorokan::test {

std::string toCp932(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP932 in iconv");
    // Every character takes at most two bytes in the code page, and at least one in UTF-8.
    std::string out(std::size_t(utf8.size()) * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = std::size_t(utf8.size());
    char* o = out.data();
    std::size_t oLeft = out.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        throw std::runtime_error("text not in CP932");
    out.resize(out.size() - oLeft);
    return out;
}

} // namespace dorokan::test
