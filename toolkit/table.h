// A table of two columns and its fitting into an area, free of any widget.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace dorokan {

// One row of a table of two columns. Each cell is phrases separated by "|", and a line breaks only
// between two phrases; a row with no right cell is a heading across both columns.
struct TableRow {
    QString left;
    QString right;
};

// The rows as one text, a row a line, the two cells set apart by " … ": what a screen reader reads.
QString tableText(const std::vector<TableRow>& rows);

// A table laid out in an area: the point size, the first column's width and the gap after it,
// the line height, each row's cells broken into lines, and the height it all takes, in pixels.
struct TableFit {
    struct Row {
        QStringList left;
        QStringList right;
        bool heading = false;
        int top = 0;
    };
    double pt = 0;
    bool fits = false;
    double leftWidth = 0;
    double gap = 0;
    double lineHeight = 0;
    double height = 0;
    std::vector<Row> rows;
};

// A cell's phrases broken into lines no wider than width, filled greedily; nothing when one phrase
// alone is wider.
std::optional<QStringList> wrapPhrases(const QString& cell, double width,
                                       const std::function<double(const QString&)>& widthOf);

// The rows laid out at the largest size, in half points from maxPt down, at which every cell fits
// its column and the whole table the area; at the least size tried when none does (fits false).
TableFit fitTable(const std::vector<TableRow>& rows, QSizeF area, double maxPt,
                  const std::function<double(const QString&, double pt)>& widthOf,
                  const std::function<double(double pt)>& lineHeightOf);

} // namespace dorokan
