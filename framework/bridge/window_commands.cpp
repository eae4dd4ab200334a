/*
 * Looks a command up by its full name in a fixed table, works out which window it is for, and runs
 * the table's function on the backend's controls. Arguments are parsed and the window's existence
 * is checked before anything runs, so a failure there leaves the windows untouched.
 */
#include "framework/bridge/window_commands.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace fw::bridge {
namespace {

const std::string kNull = "null";

using Command = Expected<void> (*)(std::string_view label, WindowControls& controls);

Expected<void> start_dragging(std::string_view label, WindowControls& controls) {
  controls.start_dragging(label);
  return {};
}

// A window that is not resizable is left as it is; a maximised one is restored; another is
// maximised if it may be.
Expected<void> internal_toggle_maximize(std::string_view label, WindowControls& controls) {
  const auto state = controls.state(label);
  if (!state || !state->resizable) return {};
  if (state->maximized) {
    // Restoring does not ask for maximizable: a maximised window that may not be maximised again
    // can still be brought back.
    controls.set_maximized(label, false);
  } else if (state->maximizable) {
    controls.set_maximized(label, true);
  }
  return {};
}

struct Entry {
  std::string_view name;  // the full command name
  // The name without its module prefix, used in the failure texts about arguments.
  std::string_view command;
  Command run;
};

// Both is_window_command and carry_out_window_command read this table, so a new row makes a
// command known and runnable at once.
constexpr std::array<Entry, 2> kCommands{{
    {"plugin:window|start_dragging", "start_dragging", &start_dragging},
    {"plugin:window|internal_toggle_maximize", "internal_toggle_maximize",
     &internal_toggle_maximize},
}};

const Entry* find(std::string_view name) {
  for (const Entry& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_window_command(std::string_view name) {
  return find(name) != nullptr;
}

Expected<std::string> carry_out_window_command(std::string_view name, std::string_view caller,
                                               std::string_view args, WindowControls& controls) {
  const Entry* entry = find(name);
  if (entry == nullptr) return make_error("Command " + std::string(name) + " not found");
  auto label = optional_string_argument(args, "label", entry->command);
  if (!label) return label.error();
  // A view into label or caller, so label has to stay alive until the command has run.
  const std::string_view wanted = *label ? std::string_view(**label) : caller;
  // start_dragging does not check the label itself; this keeps an unknown one from reaching the
  // controls.
  if (!controls.state(wanted)) {
    return make_error("window \"" + std::string(wanted) + "\" not found");
  }
  if (auto done = entry->run(wanted, controls); !done) return done.error();
  return kNull;
}

Expected<std::optional<std::string>> optional_string_argument(std::string_view args,
                                                              std::string_view name,
                                                              std::string_view command) {
  const auto prefix = "invalid args for command " + std::string(command) + ": ";
  if (args.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return std::optional<std::string>();
  }
  // With exceptions off, a syntax error gives a discarded value, which the next line turns into a
  // failure text.
  const auto value = nlohmann::json::parse(args, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error(prefix + "not JSON");
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_object()) return make_error(prefix + "expected an object");
  const auto found = value.find(name);
  // {"label": null} counts as no label, but {"label": ""} is a given label and is looked up as
  // such.
  if (found == value.end() || found->is_null()) return std::optional<std::string>();
  // For start_dragging, {"label": 5} gives "invalid args for command start_dragging: `label` must
  // be a string".
  if (!found->is_string()) {
    return make_error(prefix + "`" + std::string(name) + "` must be a string");
  }
  return std::optional<std::string>(found->get_ref<const std::string&>());
}

}  // namespace fw::bridge
