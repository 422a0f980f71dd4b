/*
 * Draws a list's cells, cuts comments to their first line and keeps drawn cells as images so that
 * they need not be laid out again. initStyleOption() settles the text and its wrapping; paint()
 * calls it first, then either lets the style draw straight to the painter or copies a kept image
 * from m_cells. The row in m_expanded is drawn whole and is not kept. Images are found by what the
 * cell shows, not by its place in the list, so changed text makes a new key.
 */
#include "CommentDelegate.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPaintEngine>
#include <QPainter>

namespace varnhold {
namespace {

// In kilobytes of cells: a few screens of the list.
constexpr qsizetype kKeptKilobytes = 16 * 1024;

} // namespace

CommentDelegate::CommentDelegate(int textColumn, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_textColumn(textColumn)
    , m_cells(kKeptKilobytes)
{
}

void CommentDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != m_textColumn)
        return;
    // The expanded row returns here, before the cut, and so keeps its line breaks.
    if (m_expanded.isValid() && index.row() == m_expanded.row()) {
        option->features |= QStyleOptionViewItem::WrapText;
        option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        return;
    }
    option->features &= ~QStyleOptionViewItem::WrapText;
    // displayText() has turned the newlines into line separators.
    const qsizetype end = option->text.indexOf(QChar::LineSeparator);
    // "one", a break and "two" become "one …"; text without a break stays as it is.
    if (end >= 0)
        option->text = option->text.left(end) + QStringLiteral(" …");
}

void CommentDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // A cell is kept when it is drawn straight onto an image (the screen's) on the list's
    // plain base, at whole pixels, as the style draws it by itself: drawn into a kept image on
    // the same base, it is the same pixels.
    const QPaintDevice *device = painter->paintEngine() ? painter->paintEngine()->paintDevice() : nullptr;
    const auto *list = widget ? qobject_cast<const QAbstractScrollArea *>(widget) : nullptr;
    const QWidget *viewport = list ? list->viewport() : nullptr;
    const QBrush base = viewport ? viewport->palette().brush(viewport->backgroundRole()) : QBrush();
    const bool expanded = m_expanded.isValid() && index.row() == m_expanded.row();
    // An offset of 10.5 fails the whole-pixel test, as int() makes it 10. Focus, check marks and
    // icons also rule keeping out, so the key need not tell icons apart.
    const bool keep = device && device->devType() == QInternal::Image && device->devicePixelRatio() == 1
        && painter->transform().type() <= QTransform::TxTranslate
        && painter->transform().dx() == int(painter->transform().dx())
        && painter->transform().dy() == int(painter->transform().dy()) && viewport && viewport->autoFillBackground()
        && base.style() == Qt::SolidPattern && base.isOpaque() && !expanded
        && cell.backgroundBrush.style() <= Qt::SolidPattern
        && !(cell.state & (QStyle::State_HasFocus | QStyle::State_Editing))
        && !(cell.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration))
        && painter->opacity() == 1 && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    // An empty rectangle would make a null image, which cannot be painted on.
    if (!keep || cell.rect.isEmpty()) {
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        return;
    }
    const QImage::Format format = static_cast<const QImage *>(device)->format();
    // The colours of the group the style draws with.
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // Equal looks share one image, whatever their row. A new influence on the drawing has to be
    // added here or ruled out in `keep`, or an old picture is shown for it.
    const Key key { cell.text,
                    cell.font,
                    cell.rect.size(),
                    format,
                    base.color().rgba(),
                    cell.backgroundBrush.style() == Qt::SolidPattern ? cell.backgroundBrush.color().rgba() : 0,
                    cell.palette.color(group, QPalette::Text).rgba(),
                    cell.palette.color(group, QPalette::Highlight).rgba(),
                    cell.palette.color(group, QPalette::HighlightedText).rgba(),
                    int(cell.state),
                    int(cell.features),
                    int(cell.displayAlignment),
                    int(cell.textElideMode),
                    int(cell.direction) };
    const QImage *kept = m_cells.object(key);
    if (!kept) {
        auto image = std::make_unique<QImage>(cell.rect.size(), format);
        // The base goes in first, so that smoothed text edges blend with the same colour as in the
        // list.
        image->fill(base.color());
        QPainter into(image.get());
        QStyleOptionViewItem at = cell;
        at.rect.moveTo(0, 0);
        style->drawControl(QStyle::CE_ItemViewItem, &at, &into, widget);
        into.end();
        kept = image.get();
        // The cost is in kilobytes: 400 by 20 pixels at 4 bytes are 32,000 bytes, which cost 31.
        // The least is 1, or tiny cells would not count against the limit.
        m_cells.insert(key, image.release(), qMax<qsizetype>(1, qsizetype(kept->sizeInBytes() / 1024)));
    }
    painter->drawImage(cell.rect.topLeft(), *kept);
}

} // namespace varnhold
