#include "analysis/EngineChoice.h"

TEngineChoice ChooseEngine(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost,
                           const TKeySource& KeyOf)
{
    TProfileLoad load = LoadEngineProfile(Name, Folders, SearchHost);
    if (!load) return TEngineChoice::Failure(load.ErrorText);
    TChosenEngine chosen;
    chosen.Profile = std::move(*load);
    if (!chosen.Profile.BuiltIn) chosen.Key = KeyOf(Name);
    return TEngineChoice::Success(std::move(chosen));
}
