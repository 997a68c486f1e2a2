#pragma once
// The Russian messages of the admin forms.

#include "base/error.hpp"
#include "validate/translator.hpp"
#include "validate/validator.hpp"

namespace helpers {

// Makes the "ru" translator and registers on `validator` the Russian text of
// every rule it knows, together with the word forms of "символ" that the
// count rules put after their number ("255 символов"). Returns the first
// registration error, with no translator. Made once at start (the texts
// never change) and then only read, by any number of requests at once.
base::Result<validate::Translator> GetDefaultTranslator(validate::Validator& validator);

}  // namespace helpers
