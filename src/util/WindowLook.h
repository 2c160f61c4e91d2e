#pragma once
// Small pieces of look shared by the program's windows.

class QPlainTextEdit;
class QWidget;

// Places Window in the middle of the primary screen's available area.
void CentreOnScreen(QWidget& Window);

// The memo look of the dialogs: Arial 14 pixels, black text.
void ApplyMemoLook(QPlainTextEdit& Memo);
