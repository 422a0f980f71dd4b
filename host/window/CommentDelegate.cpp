#include "CommentDelegate.h"

namespace varnhold {

CommentDelegate::CommentDelegate(int textColumn, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_textColumn(textColumn)
{
}

void CommentDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != m_textColumn)
        return;
    if (m_expanded.isValid() && index.row() == m_expanded.row()) {
        option->features |= QStyleOptionViewItem::WrapText;
        option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        return;
    }
    option->features &= ~QStyleOptionViewItem::WrapText;
    // displayText() has turned the newlines into line separators.
    const qsizetype end = option->text.indexOf(QChar::LineSeparator);
    if (end >= 0)
        option->text = option->text.left(end) + QStringLiteral(" …");
}

} // namespace varnhold
