/*
 * Builds a preferences page from a checkbox bound to one user default and a list filled from the
 * viewer store. Control runs in a loop: the Unmute button changes the store, the store's observer
 * queues a reload, and the reload rebuilds the rows, so the click handler edits no row itself. The
 * constructor registers that observer and the destructor removes it. With a null store the list
 * stays empty.
 */
#include "ViewersPage.h"

#include "ViewerStore.h"

#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnhold {

ViewersPage::ViewersPage(std::shared_ptr<ViewerStore> store, std::shared_ptr<UserDefaults> defaults, QWidget *parent)
    : QWidget(parent)
    , m_store(std::move(store))
    , m_defaults(std::move(defaults))
{
    auto *layout = new QVBoxLayout(this);
    auto *handles = new QGroupBox(tr("Handle names"), this);
    auto *handlesLayout = new QVBoxLayout(handles);
    m_learnHandles = new QCheckBox(tr("Remember the handle name a viewer gives with @name in a comment"), handles);
    m_learnHandles->setObjectName(QStringLiteral("chkboxStoreHandlesFromComments"));
    const QVariant learn = m_defaults ? m_defaults->objectForKey(PrefKeyStoreHandlesFromComments) : QVariant();
    // An unset preference counts as on: an invalid QVariant checks the box, while a stored false
    // clears it.
    m_learnHandles->setChecked(!learn.isValid() || learn.toBool());
    handlesLayout->addWidget(m_learnHandles);
    layout->addWidget(handles);
    // Connected after setChecked, so showing the stored value does not write it back as a choice.
    connect(m_learnHandles, &QCheckBox::toggled, this, [this](bool on) {
        if (m_defaults)
            m_defaults->setObject(on, PrefKeyStoreHandlesFromComments);
    });

    auto *muted = new QGroupBox(tr("Muted viewers"), this);
    auto *mutedLayout = new QVBoxLayout(muted);
    auto *note = new QLabel(tr("Their comments are hidden from the list and never reach the plug-ins."), muted);
    note->setWordWrap(true);
    mutedLayout->addWidget(note);
    m_muted = new QListWidget(muted);
    m_muted->setObjectName(QStringLiteral("listMutedViewers"));
    mutedLayout->addWidget(m_muted, 1);
    auto *buttons = new QHBoxLayout;
    m_unmute = new QPushButton(tr("Unmute"), muted);
    m_unmute->setObjectName(QStringLiteral("buttonUnmute"));
    buttons->addStretch(1);
    buttons->addWidget(m_unmute);
    mutedLayout->addLayout(buttons);
    layout->addWidget(muted, 1);
    connect(m_muted, &QListWidget::currentRowChanged, this, [this](int row) { m_unmute->setEnabled(row >= 0); });
    connect(m_unmute, &QPushButton::clicked, this, [this] {
        const QListWidgetItem *item = m_muted->currentItem();
        if (item && m_store)
            m_store->setMuted(item->data(Qt::UserRole).toString(), false);
    });
    // Queued, so the rows are rebuilt after the store's change has returned and not in the middle
    // of the click handler above.
    if (m_store)
        m_store->setObserver([this] { invokeQueued(this, [this] { reload(); }); });
    reload();
}

ViewersPage::~ViewersPage()
{
    if (m_store)
        m_store->setObserver(nullptr);
}

void ViewersPage::reload()
{
    m_muted->clear();
    if (m_store) {
        for (const QString &id : m_store->muted()) {
            const auto viewer = m_store->viewer(id);
            const QString shown = viewer && viewer->handle ? tr("%1 (%2)").arg(*viewer->handle, id) : id;
            auto *item = new QListWidgetItem(shown, m_muted);
            // The shown text may be "handle (id)", so the bare id is kept with the row for Unmute
            // to hand to the store.
            item->setData(Qt::UserRole, id);
        }
    }
    m_unmute->setEnabled(m_muted->currentRow() >= 0);
}

} // namespace varnhold
