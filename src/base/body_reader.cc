/*
 * Builds the error text for a handle that names no held body.
 */
#include "base/body_reader.h"

namespace tavelin {

std::string unknown_body_message(std::string_view handle) {
  return "Response body " + std::string(handle) + " is no longer held";
}

}  // namespace tavelin
