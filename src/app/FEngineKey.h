#pragma once
// The "Key..." dialog: the API key of one search engine profile, typed into a password field.
// The stored key is never shown or put into the field; the dialog only says whether one exists.
// With a key test (SetKeyTest), a Test button asks one question with the key and shows how it went.

#include "analysis/KeyCheck.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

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
    QPushButton* btnTest = nullptr;  // shown once a key test is set
    QLabel* lblTestResult = nullptr; // the outcome, the count or the reason, the HTTP status

    // Asks one question with Key: the typed one, or empty for the stored one.
    using TKeyTest = std::function<TKeyCheck(const QByteArray& Key)>;
    void SetKeyTest(TKeyTest Test);

    enum class TAnswer { Cancelled, NewKey, RemoveKey };
    TAnswer Answer() const { return FAnswer; }
    // The typed key without blanks at either end (only for NewKey).
    QByteArray TypedKey() const;

    void btnOkClick();
    void btnRemoveClick();
    void btnTestClick();

private:
    TAnswer FAnswer = TAnswer::Cancelled;
    TKeyTest FKeyTest;
};
