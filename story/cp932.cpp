// Code page 932 decoding through glibc's iconv, whose "CP932" table is the one Windows uses.
#include "story/cp932.h"

#include <iconv.h>

#include <cerrno>

namespace dorokan {

namespace {

// 0x80, 0xA0 and 0xFD to 0xFF, which Windows maps to U+0080 and to private-use characters.
char16_t windowsSingleByte(unsigned char b)
{
    switch (b) {
    case 0x80:
        return u'\u0080';
    case 0xA0:
        return u'\uF8F0';
    case 0xFD:
        return u'\uF8F1';
    case 0xFE:
        return u'\uF8F2';
    case 0xFF:
        return u'\uF8F3';
    default:
        return 0;
    }
}

// One descriptor for the program's life: opening iconv is far dearer than a line.
class Cp932Decoder {
public:
    Cp932Decoder() : m_cd(iconv_open("UTF-16LE", "CP932")) {}
    ~Cp932Decoder()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    DecodedLine decode(std::string_view bytes)
    {
        DecodedLine out;
        // Plain ASCII is the same in both, and most script lines are short: skip iconv for it.
        bool ascii = true;
        for (unsigned char c : bytes) {
            if (c >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii || m_cd == reinterpret_cast<iconv_t>(-1)) {
            out.text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
            if (!ascii) {
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
                        out.text[qsizetype(i)] = QChar(0xFFFD);
                        out.invalidColumns.push_back(int(i) + 1);
                    }
                }
            }
            return out;
        }
        m_buf.resize(bytes.size() * 2 + 8);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* outp = reinterpret_cast<char*>(m_buf.data());
        std::size_t outLeft = m_buf.size() * sizeof(char16_t);
        while (inLeft > 0) {
            const std::size_t r = iconv(m_cd, &in, &inLeft, &outp, &outLeft);
            if (r != static_cast<std::size_t>(-1))
                break;
            if (errno == EILSEQ || errno == EINVAL) {
                // Windows gives a few single bytes that glibc's table lacks a character of their
                // own; anything else that is not a character of the code page becomes a
                // replacement for the byte. Either way the rest of the line comes through.
                const char16_t own = windowsSingleByte(static_cast<unsigned char>(*in));
                if (own == 0)
                    out.invalidColumns.push_back(int(in - bytes.data()) + 1);
                *reinterpret_cast<char16_t*>(outp) = own != 0 ? own : u'\uFFFD';
                outp += sizeof(char16_t);
                outLeft -= sizeof(char16_t);
                ++in;
                --inLeft;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            break; // E2BIG cannot happen: each byte gives at most one UTF-16 unit
        }
        const auto units = (reinterpret_cast<char16_t*>(outp) - m_buf.data());
        out.text = QString(reinterpret_cast<const QChar*>(m_buf.data()), units);
        return out;
    }

private:
    iconv_t m_cd;
    std::vector<char16_t> m_buf;
};

} // namespace

DecodedLine decodeCp932(std::string_view bytes)
{
    static thread_local Cp932Decoder decoder;
    return decoder.decode(bytes);
}

} // namespace dorokan
