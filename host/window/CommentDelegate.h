#pragma once
// How the comment list draws its text column: one line per row, so that a busy list stays
// readable, except the row the user is on, which shows the whole comment wrapped (a long
// comment, comment art). A row of several lines shows its first one and an ellipsis.
//
// A busy list draws the same cells over and over (marks, times, "8888"): a cell is kept as
// the style drew it, for the same text, look and size, and copied when it comes again (a few
// screens of cells, the latest). The focused cell, the expanded row, and cells drawn other
// than at whole pixels onto an image on the list's plain base (a high-density screen, a
// printer) the style draws each time.
//
// The view sizes the expanded row (QTableView::resizeRowToContents) after setExpanded().
// Main thread only.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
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

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // Everything of a cell that its drawing depends on.
    struct Key {
        QString text;
        QFont font;
        QSize size;
        QImage::Format format;
        QRgb base;
        QRgb background; // 0: none
        QRgb textColor;
        QRgb highlight;
        QRgb highlightedText;
        int state;
        int features;
        int alignment;
        int elide;
        int direction;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, key.text, key.font.pointSizeF(), key.font.bold(), key.size.width(), key.size.height(),
                          key.background, key.textColor, key.state);
    }

    const int m_textColumn;
    QPersistentModelIndex m_expanded;
    mutable QCache<Key, QImage> m_cells;
};

} // namespace varnhold
