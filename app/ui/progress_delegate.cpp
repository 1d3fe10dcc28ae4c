/*
 * Draws a list cell's progress value as a styled progress bar over the normal item background,
 * taking the look of a given progress bar widget.
 */
#include "app/ui/progress_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionProgressBar>

#include "app/core/workbench/queue_model.h"

namespace zorvex::app {

ProgressDelegate::ProgressDelegate(QProgressBar* styleSource, QObject* parent)
    : QStyledItemDelegate(parent), styleSource_(styleSource) {}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int value = index.data(QueueModel::kProgressRole).toInt();
    QStyleOptionViewItem cell = option;
    // The text is cleared so the base paint draws only the background and selection, not the
    // item's text under the bar.
    cell.text.clear();
    QStyledItemDelegate::paint(painter, cell, index);  // background and selection
    // A negative progress leaves the cell with its background alone.
    if (value < 0) return;

    QStyleOptionProgressBar bar;
    // The palette, state and direction come from styleSource_, which must stay valid for as long
    // as the delegate paints.
    bar.initFrom(styleSource_);
    // Inset two pixels on each side so the selection shows around the bar.
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    // An engine estimate can pass 100: the bar is full, the text tells the truth.
    bar.progress = std::clamp(value, 0, 100);
    bar.text = QString::number(value) + '%';
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state |= QStyle::State_Horizontal;
    styleSource_->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, styleSource_);
}

}  // namespace zorvex::app
