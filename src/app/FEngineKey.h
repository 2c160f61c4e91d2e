#pragma once
// The "Key..." dialog: the API key of one search engine profile, typed into a password field.
// The stored key is never shown or put into the field; the dialog only says whether one exists.

#include <QByteArray>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmEngineKey : public QDialog {
    Q_OBJECT
public:
    // Title: the profile as people know it; HasKey: a key is stored for it now.
    TfrmEngineKey(const QString& Title, bool HasKey, QWidget* Parent = nullptr);

    QLabel* lblPrompt = nullptr;
    QLineEdit* edtKey = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnCancel = nullptr;

    enum class TAnswer { Cancelled, NewKey, RemoveKey };
    TAnswer Answer() const { return FAnswer; }
    // The typed key without blanks at either end (only for NewKey).
    QByteArray TypedKey() const;

    void btnOkClick();
    void btnRemoveClick();

private:
    TAnswer FAnswer = TAnswer::Cancelled;
};
