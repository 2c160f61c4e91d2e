#pragma once
// The About box: product name, version, copyright and the publisher's about text.

#include "branding/BrandSettings.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // FormCreate: the texts come from the brand values as they are now.
    explicit TfrmAbout(const TBrandSettings& Brand, QWidget* Parent = nullptr);

    QLabel* lblProductName = nullptr;
    QLabel* lblProductVersion = nullptr;
    QLabel* lblCopyright1 = nullptr;
    QFrame* panAbout = nullptr;
    QPlainTextEdit* memAbout = nullptr;
    QPushButton* editAbout = nullptr;

    void editAboutClick();
};
