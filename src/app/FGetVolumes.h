#pragma once
// The "Get search volumes" dialog: which volume profile to ask for the selected rows, and its API
// key when none is stored yet (typed into a password field; the stored key is never shown).

#include "analysis/VolumeProfile.h"

#include <QByteArray>
#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmGetVolumes : public QDialog {
    Q_OBJECT
public:
    // Profiles: as listed (unusable ones are shown greyed with their reason); Chosen: the one to
    // preselect; HasKey says whether a key is stored for a profile.
    TfrmGetVolumes(const std::vector<TVolumeProfileInfo>& Profiles, const QString& Chosen, int SelectedRows,
                   std::function<bool(const QString&)> HasKey, QWidget* Parent = nullptr);

    QLabel* lblPrompt = nullptr;
    QComboBox* cboProfile = nullptr; // item data: the profile's name
    QLabel* lblKey = nullptr;
    QLineEdit* edtKey = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    QString ChosenProfile() const;
    // The typed key without blanks at either end; empty: the stored one.
    QByteArray TypedKey() const;

private:
    void ShowKeyState();
    std::function<bool(const QString&)> FHasKey;
};
