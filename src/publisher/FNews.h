#pragma once
// The news window: the publisher's news items in a list, and the selected item's HTML below it.
// Selecting an item fetches its body from the news server, shows it and records it as seen.

#include "publisher/NewsProtocol.h"
#include "util/SafeHtmlView.h"

#include <QByteArrayList>
#include <QDialog>
#include <QItemSelectionModel>

#include <functional>

class QPushButton;
class QSplitter;
class QTreeWidget;
class TMessageBox;

// A selection model that refuses every change while Frozen is set.
class TGuardedSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    using QItemSelectionModel::QItemSelectionModel;

    bool Frozen = false;

    void setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) override;
    void select(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) override;
    void select(const QItemSelection& Selection, QItemSelectionModel::SelectionFlags Command) override;
    void clear() override;
    void reset() override;
};

class TfrmNews : public QDialog {
    Q_OBJECT
public:
    // What the window needs from its owner: the news server connection (client, brand values,
    // clock), the message box for warnings, and where a shown item's id is recorded.
    struct TNewsContext {
        TNewsConnection Connection;
        TMessageBox* Messages = nullptr;
        std::function<void(const QByteArray& Id)> SaveLastNewsId;
    };

    TfrmNews(const QByteArrayList& NewsList, TNewsContext Context, QWidget* Parent = nullptr);
    ~TfrmNews() override;

    QTreeWidget* lvwItems = nullptr;
    QSplitter* splitter = nullptr;
    TSafeHtmlView* prfEditorNews = nullptr;
    QPushButton* btnExit = nullptr;

    // True while a detail request runs.
    bool FLoading = false;

    // Column of the hidden news id.
    static constexpr int IdColumn = 2;

    void FormShow();
    void lvwItemsChange();
    void btnExitClick();

    bool FetchNewsDetails(const QByteArray& PublisherId, const QByteArray& ProductCode, const QByteArray& ProductType,
                          const QByteArray& Target, const QByteArray& NewsId, QByteArray& Html);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QByteArrayList FNewsList;
    TNewsContext FContext;
    TGuardedSelectionModel* FSelectionGuard = nullptr;
    bool FShown = false;
};
