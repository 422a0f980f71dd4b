#pragma once
// How the comment list draws its text column: one line per row, so that a busy list stays
// readable, except the row the user is on, which shows the whole comment wrapped (a long
// comment, comment art). A row of several lines shows its first one and an ellipsis.
//
// The view sizes the expanded row (QTableView::resizeRowToContents) after setExpanded().
// Main thread only.

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace varnhold {

class CommentDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    CommentDelegate(int textColumn, QObject *parent = nullptr);

    // The row shown whole (an index of the view's model); an invalid index: none.
    void setExpanded(const QModelIndex &index) { m_expanded = index; }
    const QPersistentModelIndex &expanded() const { return m_expanded; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const int m_textColumn;
    QPersistentModelIndex m_expanded;
};

} // namespace varnhold
