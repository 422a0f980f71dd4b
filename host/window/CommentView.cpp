#include "CommentView.h"

namespace varnhold {

CommentView::CommentView(QWidget *parent)
    : QTableView(parent)
{
}

void CommentView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    for (const QMetaObject::Connection &connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    QTableView::setModel(model);
    if (!model)
        return;
    // Whatever else is waiting to be laid out is laid out (and repainted) wholly first, so
    // that the layout of an append is the append's alone. The append's own layout runs as
    // soon as the table and its headers have taken the rows in (these connections come after
    // theirs).
    m_modelConnections = {
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { executeDelayedItemsLayout(); }),
        connect(model, &QAbstractItemModel::rowsInserted, this, &CommentView::appended),
    };
}

void CommentView::appended(const QModelIndex &parent, int start, int end)
{
    if (parent != rootIndex() || start == 0 || end != model()->rowCount(parent) - 1)
        return; // into an empty list or between rows: laid out and repainted wholly
    m_appendedFrom = start;
    executeDelayedItemsLayout();
    m_appendedFrom = -1;
}

void CommentView::doItemsLayout()
{
    if (m_appendedFrom < 0) {
        QTableView::doItemsLayout();
        return;
    }
    // What was on screen stays where it was: the scroll bars learn of the new rows, and the
    // rows that show below the last one are painted.
    updateGeometries();
    const int top = rowViewportPosition(m_appendedFrom);
    if (top >= 0 && top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

} // namespace varnhold
