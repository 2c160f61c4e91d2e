#include "app/FAbout.h"

#include "app/FMain.h"
#include "util/TextFile.h"
#include "util/UUtils.h"
#include "util/WindowLook.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* MakeLabel(QWidget* Parent, int X, int Y)
{
    auto* label = new QLabel(Parent);
    label->move(X, Y);
    label->resize(350, 18);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(const TBrandSettings& Brand, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(368, 211);

    lblProductName = MakeLabel(this, 9, 7);
    QFont bold = lblProductName->font();
    bold.setBold(true);
    lblProductName->setFont(bold);
    lblProductVersion = MakeLabel(this, 9, 32);
    lblCopyright1 = MakeLabel(this, 9, 58);

    panAbout = new QFrame(this);
    panAbout->setGeometry(8, 88, 348, 71);
    panAbout->setFrameShape(QFrame::StyledPanel);
    auto* panelLayout = new QVBoxLayout(panAbout);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    memAbout = new QPlainTextEdit(panAbout);
    memAbout->setReadOnly(true);
    ApplyMemoLook(*memAbout);
    panelLayout->addWidget(memAbout);

    editAbout = new QPushButton(QStringLiteral("Ok"), this);
    editAbout->setGeometry(129, 171, 87, 21);
    editAbout->setFocusPolicy(Qt::StrongFocus);
    editAbout->setDefault(true);
    connect(editAbout, &QPushButton::clicked, this, &TfrmAbout::editAboutClick);

    const QString name = BytesToDisplay(Brand.ApplicationName);
    setWindowTitle(QStringLiteral("About ") + name + QStringLiteral("..."));
    lblProductName->setText(name);
    lblProductVersion->setText(QStringLiteral("Product Version: ") + QString::fromLatin1(AppVersion));
    lblCopyright1->setText(QStringLiteral("Copyright (c) ") + BytesToDisplay(Brand.CopyrightYears) + QLatin1Char(' ') +
                           BytesToDisplay(Brand.CopyrightCompany));
    // The memo shows one line per CR LF, CR or LF; only the final line end adds no line.
    QStringList lines;
    for (const QByteArray& line : SplitTextLines(Brand.AboutText)) lines.append(BytesToDisplay(line));
    memAbout->setPlainText(lines.join(QLatin1Char('\n')));

    CentreOnScreen(*this);
    editAbout->setFocus();
}

void TfrmAbout::editAboutClick() { accept(); }
