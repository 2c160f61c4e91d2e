// One program for the analysis tests: the core without the window, then the window's handlers.
#include <QApplication>

int RunAnalysisCoreTests(int Argc, char** Argv);
int RunAnalysisWindowTests(int Argc, char** Argv);
int RunAnalysisEndToEndTests(int Argc, char** Argv);
int RunAnalysisSessionTests(int Argc, char** Argv);
int RunAnalysisTransportTests(int Argc, char** Argv);
int RunAnalysisTwoStepTests(int Argc, char** Argv);

int main(int Argc, char** Argv)
{
    QApplication app(Argc, Argv);
    int failed = RunAnalysisCoreTests(Argc, Argv);
    failed += RunAnalysisWindowTests(Argc, Argv);
    failed += RunAnalysisEndToEndTests(Argc, Argv);
    failed += RunAnalysisSessionTests(Argc, Argv);
    failed += RunAnalysisTransportTests(Argc, Argv);
    failed += RunAnalysisTwoStepTests(Argc, Argv);
    return failed;
}
