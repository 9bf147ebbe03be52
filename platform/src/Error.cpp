/*
 * Builds the exception; the base copies the description before the member takes it over.
 */
#include "kelvo/platform/Error.h"

namespace kelvo {

Error::Error(int32_t number, std::string description, std::string source)
    : std::runtime_error(description),
      number_(number),
      description_(std::move(description)),
      source_(std::move(source)) {}

}  // namespace kelvo
