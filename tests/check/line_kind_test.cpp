// Tests of the line kinds that the reader and the checker share.
#include "story/line_kind.h"

#include <gtest/gtest.h>

namespace dorokan {
namespace {

TEST(LineKind, FirstMatchingCommandInTheReadersOrderWithItsArgument)
{
    // The argument is what the reader would use as a name, or the line itself for plain text.
    struct Case {
        const char* line;
        LineKind kind;
        const char* argument;
    };
    // Commands are matched at the start of the line, so "->img x" is a dash with the name ">img
    // x". After ">img" and ">ive" one character is dropped and the rest kept as it is: ">img
    // cell" has two spaces and gives " cell", and ">imgx" gives an empty name.
    const Case cases[] = {
        {"tugi", LineKind::Tugi, ""},
        {"tugi and more", LineKind::Tugi, ""},
        {">ive next", LineKind::Ive, "next"},
        {">ive_next", LineKind::Ive, "next"},
        {">ivenext", LineKind::Ive, "ext"}, // the fifth character is skipped whatever it is
        {">ive", LineKind::Ive, ""},
        {">ive ", LineKind::Ive, ""},
        {"-", LineKind::Dash, ""},
        {"-cell", LineKind::Dash, "cell"},
        {"->img x", LineKind::Dash, ">img x"},
        {">end", LineKind::End, ""},
        {"", LineKind::Empty, ""},
        {" ", LineKind::Text, " "},
        {">img  cell", LineKind::Img, " cell"},
        {">img", LineKind::Img, ""},
        {">imgx", LineKind::Img, ""},
        {"TUGI", LineKind::Text, "TUGI"},
        {" >ive x", LineKind::Text, " >ive x"},
        {">game", LineKind::Text, ">game"},
        {"\u2015dash", LineKind::Text, "\u2015dash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedLine parsed = classifyLine(QString::fromUtf8(c.line));
        // Compared as int so that a failure prints plain numbers for the two kinds.
        EXPECT_EQ(static_cast<int>(parsed.kind), static_cast<int>(c.kind));
        EXPECT_EQ(parsed.argument.toStdString(), c.argument);
    }
}

} // namespace
} // namespace dorokan
