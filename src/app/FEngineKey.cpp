#include "app/FEngineKey.h"

#include "analysis/EngineSettings.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"
#include "util/WindowLook.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmEngineKey::TfrmEngineKey(const QString& Title, bool HasKey, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Search Engine Key"));

    lblPrompt = new QLabel(QStringLiteral("API key for %1:").arg(Title), this);
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setGeometry(9, 10, 362, 18);

    edtKey = new QLineEdit(this);
    edtKey->setGeometry(8, 32, 364, 22);
    edtKey->setEchoMode(QLineEdit::Password); // no copying out, no predictive input
    edtKey->setPlaceholderText(HasKey ? QStringLiteral("A key is stored; type a new one to replace it")
                                      : QStringLiteral("No key stored"));

    // Where the key really is: beside the program for a portable copy, in the per-user data
    // folder for an installed one. The path may break after any "/".
    QString where = QDir::toNativeSeparators(EngineSettingsPath());
    where.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    lblNote = new QLabel(QStringLiteral("The key is kept in %1, readable only by you.").arg(where), this);
    lblNote->setTextFormat(Qt::PlainText);
    lblNote->setWordWrap(true);
    const int noteHeight = lblNote->heightForWidth(362);
    lblNote->setGeometry(9, 60, 362, noteHeight);
    const int buttonsTop = 60 + noteHeight + 14;
    setFixedSize(380, buttonsTop + 34);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setGeometry(60, buttonsTop, 82, 21);
    btnRemove = new QPushButton(QStringLiteral("Remove Key"), this);
    btnRemove->setGeometry(149, buttonsTop, 82, 21);
    btnRemove->setEnabled(HasKey);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setGeometry(238, buttonsTop, 82, 21);
    for (QPushButton* button : {btnOk, btnRemove, btnCancel}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
    }
    btnOk->setDefault(true);
    btnTest = new QPushButton(QStringLiteral("Test"), this);
    btnTest->setCursor(Qt::PointingHandCursor);
    btnTest->setAutoDefault(false);
    btnTest->setToolTip(QStringLiteral("Ask one question with the key typed here, or else with the stored one"));
    btnTest->hide();
    lblTestResult = new QLabel(this);
    lblTestResult->setTextFormat(Qt::PlainText);
    lblTestResult->hide();
    connect(btnOk, &QPushButton::clicked, this, &TfrmEngineKey::btnOkClick);
    connect(btnTest, &QPushButton::clicked, this, &TfrmEngineKey::btnTestClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmEngineKey::btnRemoveClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    CentreOnScreen(*this);
    edtKey->setFocus();
}

QByteArray TfrmEngineKey::TypedKey() const { return TrimBlanks(edtKey->text().toUtf8()); }

void TfrmEngineKey::btnOkClick()
{
    const QByteArray key = TypedKey();
    QString problem;
    if (key.isEmpty())
        problem = QStringLiteral("Please type the key, or press Remove Key to forget the stored one.");
    else if (!IsStorableKey(key))
        problem = QStringLiteral("A key cannot contain line breaks, tabs or other control characters.");
    if (!problem.isEmpty()) {
        TMessageBox(this).MessageDlg(problem, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        return;
    }
    FAnswer = TAnswer::NewKey;
    accept();
}

void TfrmEngineKey::btnRemoveClick()
{
    FAnswer = TAnswer::RemoveKey;
    accept();
}

void TfrmEngineKey::SetKeyTest(TKeyTest Test)
{
    FKeyTest = std::move(Test);
    // The button beside the key field, the result on a line of its own under the buttons.
    edtKey->setGeometry(8, 32, 290, 22);
    btnTest->setGeometry(304, 32, 68, 22);
    btnTest->show();
    lblTestResult->setGeometry(9, 124, 362, 18);
    lblTestResult->show();
    setFixedSize(380, 150);
}

void TfrmEngineKey::btnTestClick()
{
    if (!FKeyTest) return;
    const QByteArray key = TypedKey();
    if (!key.isEmpty() && !IsStorableKey(key)) {
        lblTestResult->setText(QStringLiteral("A key cannot contain line breaks, tabs or other control characters."));
        return;
    }
    btnTest->setEnabled(false); // the question waits with window messages processed
    lblTestResult->setText(QStringLiteral("Asking..."));
    const TKeyCheck check = FKeyTest(key);
    // The test masks the key it used; the typed one is masked here too, in case.
    lblTestResult->setText(HideKey(QStringLiteral("Test: ") + check.Text(), key));
    btnTest->setEnabled(true);
}
