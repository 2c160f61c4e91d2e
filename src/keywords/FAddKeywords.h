#pragma once
// The Add Items dialog: a memo for keywords, one per line. "Find keywords..." closes it with
// FindKeywordsResult, for the window to open the Find keywords dialog with the lines typed as seeds.

#include <QByteArrayList>
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAddKeywords : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddKeywords(QWidget* Parent = nullptr);

    QLabel* lblPrompt = nullptr;
    QPlainTextEdit* memAddKeyword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnFindKeywords = nullptr;
    static constexpr int FindKeywordsResult = 2; // beside QDialog::Accepted and Rejected

    void btnOkClick();
    void btnCancelClick();

    // The lines the user typed (ended by the line breaks they entered), whatever the memo's word
    // wrap shows: a keyword never depends on the width of the window.
    QByteArrayList TypedLines() const;
};
