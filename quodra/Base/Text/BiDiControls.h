// Direction controls in display names: keeping a name's own controls from leaking into the text around it, and
// isolating right-to-left parts so that a name and its extension read in the right order. Any thread.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

// The marks, embeddings, overrides and isolates, and the two characters that close them.
bool isBiDiControlCharacter(char32_t character);

// Whether the first strongly directional character runs right to left.
bool isStringNaturallyRTL(std::string_view text);

// Drops the closers that close nothing, and closes at the end what is still open: embeddings first, then isolates.
std::string balanceBiDiControlCharacters(std::string_view text);

// Wraps a naturally right-to-left part of a name in an isolate; any other part stays as it is.
std::string insertNameComponentBiDiControlCharacters(std::string_view part);

// Makes a name joined from such parts run left to right as a whole.
std::string insertCompleteNameBiDiControlCharacters(std::string_view name);

// The characters as they are shown, from the left, without the controls. Errors are ICU's, or `Status::OutOfMemory`.
Result<std::string> visuallyOrderCharactersInString(std::string_view text);

}  // namespace quodra
