#pragma once
// The comment list's view: a table that, when rows come at the end, repaints only what they
// change (the rows now showing in the empty space below the last one, and what scrolling to
// the newest uncovers) rather than the whole list. Any other change of the model, the font
// or the style repaints the list as a table does.
//
// Main thread only.

#include <QTableView>

#include <vector>

namespace varnhold {

class CommentView final : public QTableView {
    Q_OBJECT
public:
    explicit CommentView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

private:
    void appended(const QModelIndex &parent, int start, int end);

    // While the rows appended from this one are laid out; -1: any other layout.
    int m_appendedFrom = -1;
    std::vector<QMetaObject::Connection> m_modelConnections;
};

} // namespace varnhold
