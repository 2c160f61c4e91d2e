#pragma once
// The keyword list: the rows of the results grid. Each row has a caption (the keyword), six
// result sub-items and its own selected state. Rows are addressed by their current position,
// 0 being the top row. Texts are bytes; they are shown through BytesToDisplay.
//
// The selection lives here rather than in a QItemSelectionModel, so that selecting, deleting and
// sorting a million rows stays a single pass; the grid paints and edits it through this model.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayList>

#include <array>
#include <vector>

constexpr int KeywordSubItemCount = 6;

struct TKeywordRow {
    QByteArray Caption;
    std::array<QByteArray, KeywordSubItemCount> SubItems;
    bool Selected = false;
};

class TKeywordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column indexes as the program addresses them, whatever order the user dragged them into.
    enum Column { colKeyword, colTotal, colInUrl, colInAnchor, colInTitle, colAllInTitle, colGoogleAds, ColumnCount };
    // Extra data roles.
    enum Role { SelectedRole = Qt::UserRole + 1, BytesRole };

    explicit TKeywordModel(QObject* Parent = nullptr);

    static QString ColumnCaption(int Column);

    // --- QAbstractTableModel ---
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // --- rows ---
    int RowCount() const { return int(FRows.size()); }
    const TKeywordRow& Row(int Position) const { return FRows[size_t(Position)]; }
    // Caption for column 0, sub-item Column - 1 otherwise.
    const QByteArray& CellText(int Position, int Column) const;
    // Appends one row per line whose trimmed form is not empty; the caption keeps the line as it
    // stands. Returns the number of rows added.
    int AppendKeywords(const QByteArrayList& Lines);
    void SetSubItem(int Position, int SubItem, const QByteArray& Value);

    // --- selection ---
    bool IsSelected(int Position) const { return FRows[size_t(Position)].Selected; }
    void SetSelected(int Position, bool Selected);
    void SetRangeSelected(int First, int Last, bool Selected);
    void SelectAll();
    void ClearSelection();
    int SelectedCount() const { return FSelectedCount; }
    std::vector<int> SelectedPositions() const;

    // --- deletion ---
    void DeleteSelected();
    void DeleteAll();

    // --- sorting ---
    // A click on a column header: the first sort is ascending, the sort column again reverses,
    // another column keeps the direction. Texts compare byte by byte (numbers sort as text).
    void HeaderClicked(int Column);
    void Sort(int Column, bool Ascending);
    int SortColumn() const { return FSortColumn; } // -1 before the first sort
    bool SortAscending() const { return FSortAscending; }

signals:
    void SelectionChanged();

private:
    std::vector<TKeywordRow> FRows;
    int FSelectedCount = 0;
    int FSortColumn = -1;
    bool FSortAscending = true;
};
