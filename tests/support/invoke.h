// Building command requests for tests that go through the dispatcher.
#pragma once

#include <string>
#include <utility>

#include "lib/invocation.h"

namespace corvessa::testing {

inline Invocation request(std::string name, Json args = Json::object()) {
  Invocation inv;
  inv.name = std::move(name);
  inv.body = std::move(args);
  return inv;
}

}  // namespace corvessa::testing
