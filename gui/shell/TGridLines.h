// Grid lines between the rows and columns of a report-style list (the source
// and download lists, the file lists' details view). Drawn by the view's
// style sheet, so every item delegate keeps working under them.
#pragma once

class QAbstractItemView;

class TGridLines {
public:
    static void Apply(QAbstractItemView& view);
};
