// A table of two columns broken into lines and fitted to an area.
#include "toolkit/table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dorokan {

QString tableText(const std::vector<TableRow>& rows)
{
    QStringList lines;
    for (const TableRow& row : rows) {
        QString line = row.left;
        if (!row.right.isEmpty())
            line += QStringLiteral(" … ") + row.right;
        // The bars only mark where a cell may break, so they go once both cells are joined.
        lines << line.remove(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QStringList> wrapPhrases(const QString& cell, double width,
                                       const std::function<double(const QString&)>& widthOf)
{
    QStringList lines;
    QString line;
    for (const QString& phrase : cell.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // Checked before the phrase is placed, so a phrase that starts a line of its own is known
        // to fit there.
        if (widthOf(phrase) > width)
            return std::nullopt;
        // The joined text is measured, not a sum of widths. With a width of 10 and phrases that
        // measure 4, 9 once joined and 12 with the third, the third starts a new line.
        if (!line.isEmpty() && widthOf(line + phrase) > width) {
            lines << line;
            line.clear();
        }
        line += phrase;
    }
    // An empty cell still gives one empty line.
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

TableFit fitTable(const std::vector<TableRow>& rows, QSizeF area, double maxPt,
                  const std::function<double(const QString&, double pt)>& widthOf,
                  const std::function<double(double pt)>& lineHeightOf)
{
    TableFit fit;
    // At least one size is tried, even for a maxPt below 1. From 10.3 the last size tried is 1.3,
    // since 0.8 ends the loop.
    for (double pt = std::max(1.0, maxPt); pt >= 1.0; pt -= 0.5) {
        const auto width = [&](const QString& text) { return widthOf(text, pt); };
        // Rows laid out at the size before must not stay in front of this size's.
        fit = TableFit{};
        fit.pt = pt;
        fit.lineHeight = lineHeightOf(pt);
        fit.gap = width(QStringLiteral("\u3000"));
        // The first column is as wide as its widest cell, up to under half the area; never
        // narrower than its widest phrase, nor so wide that a phrase on the right has no room.
        double natural = 0, leftPhrase = 0, rightPhrase = 0;
        for (const TableRow& row : rows) {
            if (row.right.isEmpty())
                continue;
            natural = std::max(natural, width(QString(row.left).remove(QLatin1Char('|'))));
            for (const QString& p : row.left.split(QLatin1Char('|')))
                leftPhrase = std::max(leftPhrase, width(p));
            for (const QString& p : row.right.split(QLatin1Char('|')))
                rightPhrase = std::max(rightPhrase, width(p));
        }
        // In an area 400 wide with a gap of 10, a natural width of 220 and widest phrases of 90
        // and 250, this gives 180; the next line cuts it to 140, which leaves the right column its
        // 250. Where both phrases cannot have their room the left one wins, and wrapPhrases then
        // turns this size down.
        fit.leftWidth = std::max(leftPhrase, std::min(natural, area.width() * 0.45));
        fit.leftWidth = std::min(fit.leftWidth, std::max(leftPhrase, area.width() - fit.gap - rightPhrase));
        const double rightWidth = area.width() - fit.leftWidth - fit.gap;
        bool fits = true;
        double y = 0;
        for (std::size_t i = 0; i < rows.size() && fits; ++i) {
            const TableRow& row = rows[i];
            TableFit::Row laid;
            laid.heading = row.right.isEmpty();
            // Half a line before each heading but the first sets the sections apart.
            if (laid.heading && i > 0)
                y += fit.lineHeight / 2;
            // Only the stored top is rounded; y keeps its fraction, so rounding does not add up
            // down the table.
            laid.top = int(std::lround(y));
            const auto left = wrapPhrases(row.left, laid.heading ? area.width() : fit.leftWidth, width);
            const auto right =
                laid.heading ? std::optional<QStringList>(QStringList()) : wrapPhrases(row.right, rightWidth, width);
            if (!left || !right) {
                fits = false;
                break;
            }
            laid.left = *left;
            laid.right = *right;
            y += fit.lineHeight * double(std::max(laid.left.size(), laid.right.size()));
            fit.rows.push_back(std::move(laid));
        }
        // After a row that did not fit, the height and the rows cover only those before it, and at
        // the last size that part is what the caller gets.
        fit.height = y;
        fit.fits = fits && y <= area.height();
        if (fit.fits)
            break;
    }
    return fit;
}

} // namespace dorokan
