#include "publisher/FNews.h"

#include "util/FlagScope.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"
#include "util/WindowLook.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QList>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

constexpr int ListPanelHeight = 105;
constexpr int SplitterWidth = 10;
constexpr int BottomPanelHeight = 41;
constexpr int PublishedColumnWidth = 160;

// Shows the wait cursor over the given widgets for the lifetime of the scope, whichever way it
// is left.
class TBusyCursorScope {
public:
    explicit TBusyCursorScope(std::initializer_list<QWidget*> Widgets) : FWidgets(Widgets)
    {
        for (QWidget* widget : std::as_const(FWidgets)) widget->setCursor(Qt::WaitCursor);
    }
    ~TBusyCursorScope()
    {
        for (QWidget* widget : std::as_const(FWidgets)) widget->unsetCursor();
    }
    TBusyCursorScope(const TBusyCursorScope&) = delete;
    TBusyCursorScope& operator=(const TBusyCursorScope&) = delete;

private:
    const QList<QWidget*> FWidgets;
};

} // namespace

// ---- TGuardedSelectionModel ---------------------------------------------------------------------

void TGuardedSelectionModel::setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command)
{
    if (!Frozen) QItemSelectionModel::setCurrentIndex(Index, Command);
}

void TGuardedSelectionModel::select(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command)
{
    if (!Frozen) QItemSelectionModel::select(Index, Command);
}

void TGuardedSelectionModel::select(const QItemSelection& Selection, QItemSelectionModel::SelectionFlags Command)
{
    if (!Frozen) QItemSelectionModel::select(Selection, Command);
}

void TGuardedSelectionModel::clear()
{
    if (!Frozen) QItemSelectionModel::clear();
}

void TGuardedSelectionModel::reset()
{
    if (!Frozen) QItemSelectionModel::reset();
}

// ---- TfrmNews -----------------------------------------------------------------------------------

TfrmNews::TfrmNews(const QByteArrayList& NewsList, TNewsContext Context, QWidget* Parent)
    : QDialog(Parent), FNewsList(NewsList), FContext(std::move(Context))
{
    setWindowTitle(QStringLiteral("News"));
    setModal(true);

    auto* listPanel = new QWidget;
    listPanel->setMinimumHeight(0);
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    lvwItems = new QTreeWidget(listPanel);
    lvwItems->setObjectName(QStringLiteral("lvwItems"));
    lvwItems->setColumnCount(3);
    lvwItems->setHeaderLabels({QStringLiteral("News Title"), QStringLiteral("Published"), QString()});
    lvwItems->setRootIsDecorated(false);
    lvwItems->setUniformRowHeights(true);
    lvwItems->setItemsExpandable(false);
    lvwItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwItems->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwItems->setColumnHidden(IdColumn, true);
    QHeaderView* header = lvwItems->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->resizeSection(1, PublishedColumnWidth);
    // The selection stays visible when the list loses the focus.
    QPalette palette = lvwItems->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    lvwItems->setPalette(palette);
    FSelectionGuard = new TGuardedSelectionModel(lvwItems->model(), lvwItems);
    lvwItems->setSelectionModel(FSelectionGuard);
    listLayout->addWidget(lvwItems);

    prfEditorNews = new TSafeHtmlView;
    prfEditorNews->setObjectName(QStringLiteral("prfEditorNews"));

    splitter = new QSplitter(Qt::Vertical);
    splitter->setHandleWidth(SplitterWidth);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(listPanel);
    splitter->addWidget(prfEditorNews);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);

    auto* bottomPanel = new QWidget;
    bottomPanel->setFixedHeight(BottomPanelHeight);
    auto* bottomLayout = new QHBoxLayout(bottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    btnExit = new QPushButton(QStringLiteral("Close"), bottomPanel);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setFixedSize(75, 25);
    bottomLayout->addStretch();
    bottomLayout->addWidget(btnExit);
    bottomLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter, 1);
    layout->addWidget(bottomPanel);

    resize(682, 411);
    const int middle = height() - BottomPanelHeight - ListPanelHeight - SplitterWidth;
    splitter->setSizes({ListPanelHeight, middle});
    CentreOnScreen(*this);

    connect(lvwItems->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmNews::lvwItemsChange);
    connect(btnExit, &QPushButton::clicked, this, &TfrmNews::btnExitClick);
}

// The list outlives this part of the window while its items are torn down; the selection
// changes that brings must not reach a window that is half gone.
TfrmNews::~TfrmNews() { disconnect(FSelectionGuard, nullptr, this, nullptr); }

void TfrmNews::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TfrmNews::FormShow()
{
    for (const QByteArray& record : std::as_const(FNewsList)) {
        const TNewsRecord news = SplitNewsRecord(record);
        auto* row = new QTreeWidgetItem(lvwItems);
        row->setText(0, BytesToDisplay(news.Title));
        row->setText(1, BytesToDisplay(news.Published));
        row->setData(IdColumn, Qt::UserRole, news.Id);
        row->setText(IdColumn, BytesToDisplay(news.Id));
    }
    lvwItems->clearSelection();
    lvwItems->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
}

void TfrmNews::lvwItemsChange()
{
    const QList<QTreeWidgetItem*> selected = lvwItems->selectedItems();
    if (selected.isEmpty()) return;
    const QByteArray newsId = selected.first()->data(IdColumn, Qt::UserRole).toByteArray();

    // All three are undone on every way out, so the list never stays locked or busy.
    const TFlagScope loading(FLoading);
    const TFlagScope frozen(FSelectionGuard->Frozen);
    const TBusyCursorScope busy({this, lvwItems, lvwItems->viewport(), prfEditorNews, prfEditorNews->viewport()});
    QByteArray html;
    bool shown = false;
    if (const std::optional<TNewsQuery> query = DispatchByBranderType(FContext.Connection.Account))
        shown =
            FetchNewsDetails(query->PublisherId, query->ProductCode, query->ProductType, query->Target, newsId, html);
    if (shown) {
        prfEditorNews->setHtml(BytesToDisplay(html));
        if (FContext.SaveLastNewsId) FContext.SaveLastNewsId(newsId);
    }
}

void TfrmNews::btnExitClick() { close(); }

bool TfrmNews::FetchNewsDetails(const QByteArray& PublisherId, const QByteArray& ProductCode,
                                const QByteArray& ProductType, const QByteArray& Target, const QByteArray& NewsId,
                                QByteArray& Html)
{
    Html.clear();
    const TNewsDetailsResult result =
        RequestNewsDetails(FContext.Connection, {PublisherId, ProductCode, ProductType, Target}, NewsId);
    if (!result.Ok) {
        if (!result.ErrorText.isEmpty() && FContext.Messages)
            FContext.Messages->MessageDlg(result.ErrorText, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        return false;
    }
    Html = result.Value;
    return true;
}
