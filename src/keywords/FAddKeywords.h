#pragma once
// The Add Items dialog: a memo for keywords, one per line.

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

    void btnOkClick();
    void btnCancelClick();

    // The memo's lines as it shows them: a long line that wraps counts as several lines.
    QByteArrayList PresentedLines() const;
};
