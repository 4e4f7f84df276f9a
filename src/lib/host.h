// What the core asks of the window layer. The GTK window implements it; tests use fakes.
#pragma once

#include <optional>
#include <string>

namespace corvessa {

class Host {
 public:
  virtual ~Host() = default;
  // Shows the system's folder chooser on the window's thread and waits for the choice;
  // called from a pool thread. nullopt when cancelled.
  virtual std::optional<std::string> pick_folder() { return std::nullopt; }
  // Asks the event loop to end; the exit path then runs. Called from any thread (an installed
  // update asks from a pool thread).
  virtual void request_exit() {}
};

}  // namespace corvessa
