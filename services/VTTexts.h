#pragma once

#include <QString>

// Texts shared by this library's windows.
namespace VTTexts {

// A text of this library's string table ("Localizable" of VantoroMacCore).
[[nodiscard]] QString text(const char* key);
// The application's name as users see it.
[[nodiscard]] QString displayName();

} // namespace VTTexts
