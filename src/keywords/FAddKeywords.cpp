#include "keywords/FAddKeywords.h"

#include "util/MessageBox.h"
#include "util/UUtils.h"
#include "util/WindowLook.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

TfrmAddKeywords::TfrmAddKeywords(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Add New Item(s)"));
    setFixedSize(413, 187);

    lblPrompt = new QLabel(QStringLiteral("Please type your item(s) one per line:"), this);
    lblPrompt->move(9, 13);
    lblPrompt->adjustSize();

    memAddKeyword = new QPlainTextEdit(this);
    memAddKeyword->setGeometry(8, 32, 393, 105);
    ApplyMemoLook(*memAddKeyword);
    memAddKeyword->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memAddKeyword->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memAddKeyword->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memAddKeyword->setTabChangesFocus(false);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setGeometry(115, 146, 82, 21);
    btnOk->setCursor(Qt::PointingHandCursor);
    btnOk->setAutoDefault(false); // Enter starts a new line in the memo
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setGeometry(203, 146, 82, 21);
    btnCancel->setCursor(Qt::PointingHandCursor);
    btnCancel->setAutoDefault(false);
    // Right of Cancel, its right edge under the memo's.
    btnFindKeywords = new QPushButton(QStringLiteral("Find keywords..."), this);
    btnFindKeywords->setObjectName(QStringLiteral("btnFindKeywords"));
    btnFindKeywords->setGeometry(301, 146, 100, 21);
    btnFindKeywords->setCursor(Qt::PointingHandCursor);
    btnFindKeywords->setAutoDefault(false);
    btnFindKeywords->setToolTip(QStringLiteral("Keywords that suggestion services give for the lines typed here"));
    connect(btnFindKeywords, &QPushButton::clicked, this, [this] { done(FindKeywordsResult); });
    connect(btnOk, &QPushButton::clicked, this, &TfrmAddKeywords::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAddKeywords::btnCancelClick);

    CentreOnScreen(*this);
    memAddKeyword->setFocus();
}

void TfrmAddKeywords::btnOkClick()
{
    if (memAddKeyword->toPlainText().isEmpty()) {
        TMessageBox(this).MessageDlg(QStringLiteral("Please add at least one item."), TMsgDlgType::mtInformation,
                                     TMsgDlgButtons::mbOK);
        return;
    }
    accept();
}

void TfrmAddKeywords::btnCancelClick() { reject(); }

QByteArrayList TfrmAddKeywords::TypedLines() const
{
    QByteArrayList lines;
    for (QTextBlock block = memAddKeyword->document()->firstBlock(); block.isValid(); block = block.next())
        lines.append(DisplayToBytes(block.text()));
    return lines;
}
