#include "analysis/EngineChoice.h"

TEngineChoice ChooseEngine(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost,
                           const TKeySource& KeyOf)
{
    TProfileLoad load = LoadEngineProfile(Name, Folders, SearchHost);
    TEngineChoice choice;
    if (!load) {
        choice.ErrorText = load.ErrorText;
        return choice;
    }
    choice.Ok = true;
    choice.Profile = std::move(*load);
    if (!choice.Profile.BuiltIn) choice.Key = KeyOf(Name);
    return choice;
}
