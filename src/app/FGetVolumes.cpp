#include "app/FGetVolumes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

TfrmGetVolumes::TfrmGetVolumes(const std::vector<TVolumeProfileInfo>& Profiles, const QString& Chosen, int SelectedRows,
                               std::function<bool(const QString&)> HasKey, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FHasKey(std::move(HasKey))
{
    setObjectName(QStringLiteral("frmGetVolumes"));
    setWindowTitle(QStringLiteral("Get Search Volumes"));
    lblPrompt = new QLabel(QStringLiteral("Search volumes for the %1 selected %2 from:")
                               .arg(SelectedRows)
                               .arg(SelectedRows == 1 ? QStringLiteral("row") : QStringLiteral("rows")),
                           this);
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setGeometry(9, 10, 362, 18);
    cboProfile = new QComboBox(this);
    cboProfile->setObjectName(QStringLiteral("cboVolumeProfile"));
    cboProfile->setGeometry(8, 32, 364, 22);
    auto* items = qobject_cast<QStandardItemModel*>(cboProfile->model());
    int chosen = -1;
    for (const TVolumeProfileInfo& profile : Profiles) {
        cboProfile->addItem(profile.Usable ? profile.Title : profile.Title + QStringLiteral(" (unusable)"),
                            profile.Name);
        const int index = cboProfile->count() - 1;
        if (!profile.Usable) {
            cboProfile->setItemData(index, profile.Reason, Qt::ToolTipRole);
            if (QStandardItem* item = items ? items->item(index) : nullptr) item->setEnabled(false);
        } else if (chosen < 0 || profile.Name == Chosen) {
            chosen = index;
        }
    }
    cboProfile->setCurrentIndex(std::max(chosen, 0));

    lblKey = new QLabel(QStringLiteral("API key:"), this);
    lblKey->setGeometry(9, 62, 60, 22);
    edtKey = new QLineEdit(this);
    edtKey->setObjectName(QStringLiteral("edtVolumeKey"));
    edtKey->setGeometry(72, 62, 300, 22);
    edtKey->setEchoMode(QLineEdit::Password);
    lblKey->setBuddy(edtKey);
    lblNote = new QLabel(this);
    lblNote->setTextFormat(Qt::PlainText);
    lblNote->setWordWrap(true);
    lblNote->setGeometry(9, 88, 362, 32);
    lblNote->setText(Profiles.empty() ? QStringLiteral("No volume profile found: put one in an engines folder.")
                                      : QStringLiteral("A key typed here is kept as the Key... button keeps keys."));

    btnOk = new QPushButton(QStringLiteral("Get Volumes"), this);
    btnOk->setObjectName(QStringLiteral("btnGetVolumesOk"));
    btnOk->setGeometry(104, 128, 90, 23);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setGeometry(202, 128, 82, 23);
    for (QPushButton* button : {btnOk, btnCancel}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
    }
    btnOk->setDefault(true);
    btnOk->setEnabled(chosen >= 0);
    setFixedSize(380, 162);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cboProfile, &QComboBox::currentIndexChanged, this, &TfrmGetVolumes::ShowKeyState);
    ShowKeyState();
}

void TfrmGetVolumes::ShowKeyState()
{
    const bool stored = FHasKey && !ChosenProfile().isEmpty() && FHasKey(ChosenProfile());
    edtKey->setPlaceholderText(stored ? QStringLiteral("A key is stored; type a new one to replace it")
                                      : QStringLiteral("No key stored"));
}

QString TfrmGetVolumes::ChosenProfile() const { return cboProfile->currentData().toString(); }

QByteArray TfrmGetVolumes::TypedKey() const { return edtKey->text().trimmed().toUtf8(); }
