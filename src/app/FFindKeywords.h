#pragma once
// The "Find keywords" dialog: seeds, the suggestion services to ask, the expansion and the words
// to exclude; Find asks them (progress, Stop, the list filling as answers come), the user ticks
// what to keep and "Add to grid" hands the ticked keywords to the window, as rows with nothing
// asked. Keywords the grid holds already are marked and not ticked.

#include "analysis/EngineProfile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDialog>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class THttpClient;
class TSuggestRun;

class TfrmFindKeywords : public QDialog {
    Q_OBJECT
public:
    struct TSetup {
        std::vector<TEngineProfileInfo> Profiles;             // the suggestion profiles to offer
        QStringList Folders;                                  // where they are read from
        std::function<QByteArray(const QString&)> KeyFor;     // the stored key of a profile
        std::function<bool(const QByteArray&)> InGrid;        // the grid holds this keyword
        std::function<void(const QByteArrayList&)> AddToGrid; // adds rows
        QByteArrayList Seeds;                                 // typed in at the start
    };
    explicit TfrmFindKeywords(TSetup Setup, QWidget* Parent = nullptr);
    ~TfrmFindKeywords() override;

    QPlainTextEdit* memSeeds = nullptr;
    std::vector<QCheckBox*> chkSources; // one per profile, in the order of Setup.Profiles
    std::vector<QLabel*> lblSources;    // each source's state: asking, finished, blocked
    QCheckBox* chkLetters = nullptr;
    QCheckBox* chkDigits = nullptr;
    QCheckBox* chkQuestions = nullptr;
    QCheckBox* chkPrepositions = nullptr;
    QCheckBox* chkSecondRound = nullptr;
    QLineEdit* edtExclude = nullptr; // words separated by commas
    QPushButton* btnFind = nullptr;
    QPushButton* btnStop = nullptr;
    QProgressBar* prgFind = nullptr;
    QLabel* lblProgress = nullptr; // "Asked 34 of 160, 212 keywords found"
    QTreeWidget* lvwFound = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnClose = nullptr;

    void btnFindClick();
    void btnStopClick();
    void btnAddClick();
    bool Finding() const { return FRun != nullptr; }
    // The keywords ticked now, top to bottom.
    QByteArrayList TickedKeywords() const;

    void reject() override; // closing (Esc, Close, the title bar) while finding stops first

private:
    QWidget* CreateSourceBox();
    QWidget* CreateExpansionBox();
    void ShowProgress();
    void ShowSourceState(int Source);
    void ListFound(int Index);
    // Marks an item as kept out by default (in the grid already, or like a formula) with why.
    static void MarkUnticked(QTreeWidgetItem& Item, const QString& Why);

    TSetup FSetup;
    std::unique_ptr<THttpClient> FClient;
    TSuggestRun* FRun = nullptr;  // while Find runs
    std::vector<int> FRunSources; // the profile index of each source of the run
};
